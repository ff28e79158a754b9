#include "updater/install/CInstaller.h"
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "updater/install/InstallText.h"
#include "common/Md5.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "updater/base/ReleaseSignature.h"
#include "updater/base/Sha256.h"
#include "updater/base/UpdateLog.h"
#include "updater/install/BinaryPatch.h"
#include "updater/install/CabExtract.h"
#include "updater/install/FilePatch.h"
#include "updater/install/VerifyTask.h"
#include "common/FolderTree.h"
#include "common/PlainName.h"
#include "common/WholeFile.h"
#include "installstate/DownloadState.h"
#include <windows.h>
#include <atomic>
#include <cmath>
#include <initializer_list>

namespace quelo {

namespace {

#if QUELO_TEST_SEAMS
std::atomic<CInstaller::CheckedHook> g_checkedHook{nullptr};
#endif

const wchar_t kProductWindowClass[] = L"VORNEL SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";
constexpr unsigned int kProductQuitMessage = 33369;
const wchar_t kVerifyListName[] = L"updateverify.xml";
const wchar_t kVersionNoteName[] = L"VersionNote.txt";

enum : unsigned int {
    kFolderLost = 300,
    kInstallDirEmpty = 301,
    kDownloadInvalid = 302,
    kDownloadedPackEmpty = 303,
    kUnZipFileFail = 304,
    kInvalidPatchFile = 307,
    kVerifyFail = 308,
};

// The folder part of the state file's path: up to and including its last backslash; the
// whole path when it already ends with a backslash or a colon.
std::wstring folderOfStateFile(const std::wstring& stateFile)
{
    if (stateFile.empty() || stateFile.back() == L'\\' || stateFile.back() == L':') return stateFile;
    const size_t at = stateFile.rfind(L'\\');
    return at == std::wstring::npos ? std::wstring() : stateFile.substr(0, at + 1);
}

// Gives paths one spelling for comparison: C:/App//5.1 becomes C:\App\5.1\. The doubled backslash
// that opens a network path is folded too, so the result is good for comparing but not for opening
// files.
std::wstring pathForm(const std::wstring& p)
{
    std::wstring out;
    for (wchar_t c : p) {
        if (c == L'/') c = L'\\';
        if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
        out.push_back(c);
    }
    if (out.empty() || out.back() != L'\\') out.push_back(L'\\');
    return out;
}

// The first of `folders` that is a link; empty when none is.
std::wstring firstLinkOf(std::initializer_list<std::wstring> folders)
{
    for (const std::wstring& f : folders)
        if (!f.empty() && isReparsePoint(f)) return f;
    return {};
}

} // namespace

#if QUELO_TEST_SEAMS
void CInstaller::SetCheckedHook(CheckedHook hook)
{
    g_checkedHook.store(hook);
}
#endif

HeldPackage* CInstaller::heldPackage(const std::wstring& name)
{
    const auto it = m_held.find(name);
    return it == m_held.end() || !it->second.isOpen() ? nullptr : &it->second;
}

CInstaller::~CInstaller()
{
    // Stops the work while the members that run() uses still exist.
    stop();
}

DWORD CInstaller::run()
{
    Execute();
    return 0;
}

void CInstaller::Init(const InstallParams& params)
{
    m_tParams = params;
    sFileDir = folderOfStateFile(params.stateFile);
    // The one read of the state file; every later question is answered from this record,
    // which the installer's own rewrites of the file keep up to date.
    if (!ReadDownloadState(params.stateFile, m_state)) return;
    RID = m_state.root.RID;
    SID = m_state.root.SID;
    Silence = m_state.root.Silence;
    sourceVer = m_state.root.sourceVer;
    targetVer = m_state.root.targetVer;
    Path = m_state.root.Path;
    UID = m_state.root.UID;
    PatchMode = static_cast<int>(m_state.root.PatchMode);
}

bool CInstaller::IsDownloadOK()
{
    if (!m_state.hasRoot) return false;
    RID = m_state.root.RID;
    SID = m_state.root.SID;
    PatchMode = static_cast<int>(m_state.root.PatchMode);
    if (!m_state.complete() || m_state.packs.empty()) return false;
    for (const PackInfo& p : m_state.packs)
        if (!fileExists(sFileDir + p.name)) return false;
    return true;
}

bool CInstaller::NeedInstall()
{
    const std::wstring& stateFile = m_tParams.stateFile;
    if (!IsDownloadOK()) {
        WriteLog(L"CInstaller::NeedInstall, download state file %s dosen't exist.\n", stateFile.c_str());
        // Marked complete while a listed package is gone (an install run that was stopped
        // after it took the package): the mark is withdrawn, or the product launcher would
        // hand every start over to an install that can never run.
        if (m_state.hasRoot && m_state.complete() && !m_state.packs.empty()) RemoveDlStateCompleteFlag();
        return false;
    }
    if (sourceVer == m_tParams.currentVersion) return true;
    ::DeleteFileW(stateFile.c_str());
    m_state = DownloadStateFile();
    WriteLog(L"CInstaller::needInstall, strSourceVersion=%s, strCurrentVersion=%s, strDownloadState=%s",
             sourceVer.c_str(), m_tParams.currentVersion.c_str(), stateFile.c_str());
    return false;
}

unsigned short CInstaller::GetSilence()
{
    Silence = m_state.hasRoot ? m_state.root.Silence : 0;
    return static_cast<unsigned short>(Silence);
}

bool CInstaller::GetUID(int* uid)
{
    if (uid) *uid = UID;
    return UID != 0;
}

unsigned short CInstaller::GetPatchMode()
{
    return static_cast<unsigned short>(PatchMode);
}

bool CInstaller::Start()
{
    m_progressTotal = 0;
    return start(nullptr, false);
}

void CInstaller::Stop()
{
    requestStop();
}

bool CInstaller::GetVersionInfo(std::wstring& ver, std::wstring& target, std::wstring& path, int* optional)
{
    if (!m_state.hasRoot) return false;
    ver = m_state.root.ver;
    target = m_state.root.targetVer;
    path = m_state.root.Path;
    if (optional) *optional = m_state.root.optional;
    return true;
}

void CInstaller::GetRequestIds(std::wstring& rid, std::wstring& sid)
{
    if ((RID.empty() || SID.empty()) && m_state.hasRoot) {
        RID = m_state.root.RID;
        SID = m_state.root.SID;
    }
    rid = RID;
    sid = SID;
}

std::vector<PackInfo> CInstaller::GetCompleted()
{
    if (!m_state.hasRoot && !fileExists(m_tParams.stateFile))
        WriteLog(L"CInstaller::GetCompleted, open log file: %s fail.\n", m_tParams.stateFile.c_str());
    return m_state.packs;
}

void CInstaller::RemoveDlStateCompleteFlag(const std::vector<PackInfo>* packs)
{
    if (!m_tParams.stateFile.empty())
        WriteDownloadStateReset(m_tParams.stateFile, packs ? *packs : m_state.packs, &m_state);
    WriteLog(L"CInstaller::RemoveDlStateCompleteFlag, flag not OK.\n");
}

void CInstaller::Execute()
{
    if (!validDownload()) {
        m_held.clear();
        ReportError(kInvalidPatchFile,
                    m_invalidText.empty()
                        ? std::wstring(L"CInstaller::Execute (validDownload return false [UE_InvalidPatchFile]).")
                        : m_invalidText);
        RemoveDlStateCompleteFlag();
        return;
    }
#if QUELO_TEST_SEAMS
    if (const CheckedHook hook = g_checkedHook.load()) hook(sFileDir);
#endif
    doInstall();
    m_held.clear();
}

bool CInstaller::signedDigests(std::map<std::wstring, std::string>& digests)
{
    std::string text, signature;
    const bool read = readWholeFile(sFileDir + kSignedVersionFile, text) == ERROR_SUCCESS &&
                      readWholeFile(sFileDir + kSignatureFile, signature) == ERROR_SUCCESS;
    if (!read || !verifyReleaseSignature(text, signature, m_tParams.publisherKey)) {
        WriteLog(L"CInstaller::validDownload, the kept signed version file in %s does not verify.\n", sFileDir.c_str());
        m_invalidText =
            L"CInstaller::validDownload (the kept signed version file does not verify [UE_InvalidPatchFile]).";
        return false;
    }
    const DownloadStateRoot& state = m_state.root;
    if (!m_state.hasRoot || !signedPackDigests(Utf8ToWide(text), state.targetVer, digests)) {
        WriteLog(L"CInstaller::validDownload, the signed version file has no version %s.\n",
                 state.targetVer.c_str());
        m_invalidText = L"CInstaller::validDownload (the signed version file has no version " + state.targetVer +
                        L" [UE_InvalidPatchFile]).";
        return false;
    }
    WriteLog(L"CInstaller::validDownload, the kept signed version file verified.\n");
    return true;
}

bool CInstaller::validDownload()
{
    std::vector<PackInfo> packs = GetCompleted();
    bool result = true;
    m_invalidText.clear();
    const bool signedMode = !m_tParams.publisherKey.empty();
    std::map<std::wstring, std::string> digests;
    if (signedMode && !signedDigests(digests)) return false;
    for (PackInfo& p : packs) {
        // The state file names files in the download folder; a name that would reach outside
        // it is never opened or deleted.
        if (!isPlainName(p.name)) {
            WriteLog(L"CInstaller::validDownload, pack name %s is not a plain file name.\n", p.name.c_str());
            result = false;
            continue;
        }
        const std::wstring file = sFileDir + p.name;
        if (!fileExists(file)) {
            result = false;
            continue;
        }
        // Signed mode: the package is held from here until it has been used, and both digests
        // come from that open file.
        HeldPackage* held = nullptr;
        std::wstring md5;
        std::string sha;
        if (signedMode) {
            held = &m_held[p.name];
            if (!held->open(file, PatchMode == 1) || !held->digests(md5, sha)) {
                const DWORD error = ::GetLastError();
                WriteLog(L"CInstaller::validDownload, file %s cannot be held for its check, error %d.\n",
                         file.c_str(), static_cast<int>(error));
                m_invalidText = L"CInstaller::validDownload (package " + p.name +
                                L" cannot be held for its check [UE_InvalidPatchFile]).";
                m_held.erase(p.name);
                result = false;
                continue;
            }
        } else {
            md5 = Md5OfFile(file);
        }
        if (WideToAnsi(md5) != p.packMD5) {
            if (held) held->close();
            WriteLog(L"CInstaller::validDownload, valid file %s MD5(%s:%s) fail.\n", file.c_str(), md5.c_str(),
                     AnsiToWide(p.packMD5).c_str());
            p.name.clear();
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(file.c_str());
            result = false;
            continue;
        }
        if (!signedMode) continue;
        const auto signedDigest = digests.find(p.name);
        if (signedDigest == digests.end() || !isLowerHex(signedDigest->second, 64) || sha != signedDigest->second) {
            if (held) held->close();
            WriteLog(L"CInstaller::validDownload, file %s SHA-256 %s does not match the signed %s.\n", file.c_str(),
                     AnsiToWide(sha).c_str(),
                     signedDigest == digests.end() ? L"(none)" : AnsiToWide(signedDigest->second).c_str());
            m_invalidText = L"CInstaller::validDownload (package " + p.name +
                            L" does not match its signed SHA-256 [UE_InvalidPatchFile]).";
            p.name.clear();
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(file.c_str());
            result = false;
        }
    }
    if (!result) {
        m_held.clear();
        std::vector<PackInfo> kept;
        for (const PackInfo& p : packs)
            if (!p.name.empty()) kept.push_back(p);
        RemoveDlStateCompleteFlag(&kept);
    }
    return result;
}

void CInstaller::ReportProgress(int current, int total)
{
    if (m_tParams.observer) m_tParams.observer->OnProgress(current, total);
}

void CInstaller::ReportError(unsigned int code, const std::wstring& text)
{
    if (!m_tParams.observer) return;
    // Stored before the callback, so an observer that asks for the error text inside OnError gets
    // the matching one. Without an observer the text is not kept.
    m_errorText = text;
    m_tParams.observer->OnError(code);
}

void CInstaller::SetProgressTotals(int total, int stagedItems)
{
    m_progressTotal = total;
    m_stagedItemCount = stagedItems;
}

void CInstaller::reportVersionNote()
{
    if (!m_tParams.observer) return;
    // The note beside the download folder wins over the one in the program's own folder. If
    // neither can be read, nothing is reported and the install goes on.
    std::wstring note = parentFolder(sFileDir) + kVersionNoteName;
    if (!fileExists(note)) note = folderOf(modulePath()) + kVersionNoteName;
    std::string bytes;
    if (readWholeFile(note, bytes) == ERROR_SUCCESS) m_tParams.observer->OnVersionNote(Utf8ToWide(bytes));
}

void CInstaller::doInstall()
{
    const std::wstring& newPath = m_tParams.newVersionFolder;
    if (sFileDir.empty() || !folderExists(sFileDir)) {
        ReportError(
            kFolderLost,
            FormatInstallText(L"CInstaller::doInstall (the target folder %s sFileDir isn't exist [UE_FolderLost])",
                              sFileDir.c_str()));
        RemoveDlStateCompleteFlag();
        WriteLog(L"CInstaller::doInstall, Source path: %s not exists.\n", sFileDir.c_str());
        return;
    }
    if (newPath.empty()) {
        ReportError(kInstallDirEmpty,
                    L"CInstaller::doInstall (the target path m_tParams.m_sNewPath is empty [UE_InstallDirEmpty])");
        WriteLog(L"CInstaller::doInstall, Install path is NULL.\n");
        return;
    }
    // The new version folder is the install root + Path, and is deleted wholesale below:
    // a Path that is not one plain folder name could point it anywhere.
    if (!isPlainName(Path)) {
        ReportError(kInstallDirEmpty,
                    L"CInstaller::doInstall (the target path m_tParams.m_sNewPath is empty [UE_InstallDirEmpty])");
        WriteLog(L"CInstaller::doInstall, Install path is not a plain folder name, Path=%s.\n", Path.c_str());
        return;
    }
    if (!IsDownloadOK()) {
        ReportError(kDownloadInvalid, L"CInstaller::doInstall ( IsDownloadOK return false [UE_DownloadInvalid])");
        RemoveDlStateCompleteFlag();
        WriteLog(L"CInstaller::doInstall, download not completed.\n");
        return;
    }
    const std::vector<PackInfo> packs = GetCompleted();
    if (packs.empty()) {
        ReportError(kDownloadedPackEmpty,
                    L"CInstaller::doInstall ( GetCompleted return empty [UE_DownloadedPackEmpty])");
        WriteLog(L"CInstaller::doInstall, Get need update packages returns ZERO.\n");
        return;
    }
    reportVersionNote();

    WriteLog(L"CInstaller::doInstall, start extract file to target path.\n");
    const std::wstring staging = sFileDir + L"\\preInstall\\";
    if (m_tParams.killFlag != 0) {
        const std::vector<std::wstring> inNew = GetExeFiles(newPath);
        if (!inNew.empty()) KillAllProc(inNew, newPath);
        KillAllProc(GetExeFiles(staging), staging);
    }
    m_progressTotal = 2 * static_cast<int>(packs.size()) + 2;

    const bool binary = PatchMode == 1;
    const unsigned int stageFailure = binary ? kBinaryStageFailed : kUnZipFileFail;
    // The data folder is the user's to write, while this run may be elevated: a link there
    // would carry the staged files (and their removal) elsewhere. Nothing is written through
    // one, emptied or removed; the link stays and the install fails.
    const std::wstring downloadFolder = withTrailingBackslash(sFileDir);
    const std::wstring linkedFolder = firstLinkOf({parentFolder(downloadFolder), downloadFolder});
    const std::wstring linkedStaging = linkedFolder.empty() ? findLink(staging) : std::wstring();
    if (!linkedFolder.empty() || !linkedStaging.empty()) {
        const std::wstring& link = linkedFolder.empty() ? linkedStaging : linkedFolder;
        WriteLog(L"CInstaller::doInstall, staging refused, link=%s", link.c_str());
        ReportError(stageFailure, FormatInstallText(L"CInstaller::doInstall, staging refused, strLinkPath=%s, "
                                                    L"ErrorCode=%d",
                                                    link.c_str(), static_cast<int>(ERROR_REPARSE_ATTRIBUTE_CONFLICT)));
        // The state file lies in the download folder: it is not rewritten through a link.
        if (linkedFolder.empty()) RemoveDlStateCompleteFlag();
        return;
    }
    if (!binary) {
        if (!UnZipFiles(packs, staging)) {
            WriteLog(L"CInstaller::doInstall, UnZipFiles error.\n");
            return;
        }
    } else if (!BinaryPatch::Prepare(*this, packs, staging)) {
        return;
    }

    const std::wstring& base = m_tParams.baseVersionFolder;
    // A new version folder left over from an earlier run is deleted below: when it is a link
    // or holds one, it is neither emptied nor written, and the link stays.
    const std::wstring linkedNew = IsPathEqual(base, newPath) ? std::wstring() : findLink(newPath);
    if (!linkedNew.empty()) {
        const unsigned int code = binary ? kBinaryApplyFailed : kFilePatchFailed;
        WriteLog(L"CInstaller::doInstall, new version folder refused, link=%s", linkedNew.c_str());
        ReportError(code, FormatInstallText(L"CInstaller::doInstall, new version folder refused, strLinkPath=%s, "
                                            L"ErrorCode=%d",
                                            linkedNew.c_str(), static_cast<int>(ERROR_REPARSE_ATTRIBUTE_CONFLICT)));
        RemoveDlStateCompleteFlag();
        return;
    }
    if (IsPathEqual(base, newPath)) {
        WriteLog(L"CInstaller::doInstall, IsPathEqual, strBaseVersionPath=%s, strNewVersionPath=%s", base.c_str(),
                 newPath.c_str());
    } else {
        removeTree(newPath);
    }
    m_context = PatchContext{base, newPath, staging};

    PatchResult result;
    const bool applied = ApplyPatch(packs, result);
    // Every package has been used: what follows (and the observer) may remove them.
    m_held.clear();
    if (!applied) {
        // A half-built folder (files moved until the volume was full) would keep the volume
        // full for the old version too: it goes, as after a failed verification. The diff
        // engine removes what it built itself.
        if (result.code == kFilePatchFailed && !IsPathEqual(newPath, base)) removeTree(newPath);
        if (m_tParams.observer) m_tParams.observer->OnError(result.code);
        if (result.code == kFilePatchFailed || result.code == kBinaryApplyFailed) RemoveDlStateCompleteFlag();
        return;
    }
    if (VerifyUpdatedFile()) {
        ReportProgress(m_progressTotal, m_progressTotal);
        if (m_tParams.observer) m_tParams.observer->OnInstalled();
        return;
    }
    // The same folder written another way ("/" or doubled separators) is still the running
    // version: it is never deleted.
    if (!newPath.empty() && !IsPathEqual(newPath, base)) removeTree(newPath);
    if (m_tParams.observer) m_tParams.observer->OnError(kVerifyFail);
}

// Runs the step that fits PatchMode and hands its code and text to doInstall, which does the
// reporting. The steps get this object as their progress sink, so their progress comes back
// through OnPatchStep.
bool CInstaller::ApplyPatch(const std::vector<PackInfo>& packs, PatchResult& result)
{
    WriteLog(L"CInstaller::ApplyPatch, Enter");
    bool ok = false;
    if (PatchMode != 1) {
        FilePatch step;
        step.SetContext(&m_context, this);
        ok = step.Apply();
        result = step.GetResult();
    } else if (!packs.empty()) {
        // Uses the first package only, the same one that Prepare moved into the staging folder.
        BinaryPatch step(packs.front().name);
        step.SetContext(&m_context, this);
        ok = step.Apply();
        result = step.GetResult();
    } else {
        result.code = kBinaryStageFailed;
        result.text = L"CInstaller::ApplyPatch, PatchList Empty";
        WriteLog(L"%s", result.text.c_str());
    }
    WriteLog(L"CInstaller::ApplyPatch, Leave, bResult=%d", ok ? 1 : 0);
    if (m_tParams.observer) m_errorText = result.text;
    return ok;
}

bool CInstaller::UnZipFiles(const std::vector<PackInfo>& packs, const std::wstring& stagingFolder)
{
    m_stagedItemCount = 0;
    WriteLog(L"CInstaller::UnZipFiles, preinstall Delete files and folders.\n");
    emptyFolder(stagingFolder);
    WriteLog(L"CInstaller::UnZipFiles, try to extract all files to dest folder.\n");
    for (size_t i = 0; i < packs.size(); ++i) {
        const std::wstring cabinet = sFileDir + packs[i].name;
        int count = 0;
        if (!ExtractFiles(cabinet, stagingFolder.c_str(), &count)) {
            // Taken before the log calls, which could change the last error.
            const DWORD error = ::GetLastError();
            WriteLog(L"Extract file: %s to %s fail.\n", cabinet.c_str(), stagingFolder.c_str());
            WriteLog(L"Update stoped when extract.\n");
            ReportError(kUnZipFileFail, FormatInstallText(L"CInstaller::UnZipFiles (ExtractFiles return false, unZip "
                                                          L"fail[UE_UnZipFileFail]), last error code is %d",
                                                          static_cast<int>(error)));
            RemoveDlStateCompleteFlag();
            return false;
        }
        // The index starts at 0, so two packages report 0 and 1 of 6; the second half stays free
        // for patching.
        ReportProgress(static_cast<int>(i), m_progressTotal);
        // The sum of extracted items is the divisor that OnPatchStep uses to spread its progress.
        m_stagedItemCount += count;
    }
    WriteLog(L"CInstaller::UnZipFiles, Extract all file OK.\n");
    return true;
}

bool CInstaller::VerifyUpdatedFile()
{
    const std::wstring& versionFolder = m_tParams.newVersionFolder;
    // Derives the install root as the parent of the version folder: C:/App/5.1/ becomes C:\App\.
    // Trailing separators are removed first, or the cut would return the version folder itself.
    std::wstring root = versionFolder;
    for (auto& c : root)
        if (c == L'/') c = L'\\';
    while (!root.empty() && root.back() == L'\\') root.pop_back();
    const size_t cut = root.rfind(L'\\');
    root = cut == std::wstring::npos ? std::wstring() : root.substr(0, cut + 1);
    if (!folderExists(versionFolder) || !folderExists(root) || targetVer.empty() || Path.empty()) {
        m_errorText = FormatInstallText(L"VerifyTask::Init Failed, strVersionFullPath=%s, strInstallRootPath=%s, "
                                        L"strProductVersion=%s, strVersionFolder=%s",
                                        versionFolder.c_str(), root.c_str(), targetVer.c_str(), Path.c_str());
        WriteLog(L"%s", m_errorText.c_str());
        return false;
    }
    const std::wstring list = withTrailingBackslash(versionFolder) + kVerifyListName;
    if (!fileExists(list)) {
        m_errorText = FormatInstallText(L"VerifyTask::Init Failed, strVerifyFilePath=%s, IsExist FALSE", list.c_str());
        WriteLog(L"%s", m_errorText.c_str());
        return false;
    }
    VerifyTask task;
    if (!task.Init(versionFolder, root, list, targetVer, Path)) {
        // A list that the task cannot take up skips the verification and counts as success, while
        // a missing list has already failed above.
        WriteLog(L"VerifyTask::Init Failed, SKIP, bResult=%d", 1);
        return true;
    }
    if (task.Run()) return true;
    m_errorText = task.resultText();
    return false;
}

std::vector<std::wstring> CInstaller::GetExeFiles(const std::wstring& folder)
{
    WriteLog(L"CNewInstaller::GetExeFiles, path: %s.\n", folder.c_str());
    std::vector<std::wstring> names;
    WalkOptions topOnly;
    topOnly.recursive = false;
    topOnly.pattern = L"*.exe";
    walkFolder(
        folder,
        [&](const FolderEntry& entry) {
            const size_t dot = entry.name.rfind(L'.');
            // The extension is compared again because the Windows pattern *.exe can also match
            // longer extensions through short file names. Files without the archive attribute are
            // left out.
            if ((entry.attributes & FILE_ATTRIBUTE_ARCHIVE) && !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                dot != std::wstring::npos && EqualsNoCaseAscii(entry.name.substr(dot), L".exe"))
                names.push_back(entry.name);
            return WalkStep::Continue;
        },
        topOnly);
    return names;
}

void CInstaller::KillAllProc(const std::vector<std::wstring>& names, const std::wstring& folder)
{
    const ProcessCloser& closer = m_tParams.closeProcesses;
    for (const std::wstring& name : names) {
        WriteLog(L"CInstaller::KillAllProc, strExeName=%s, strPath=%s", name.c_str(), folder.c_str());
        if (closer) closer(name, folder, kProductWindowClass, kProductQuitMessage);
    }
}

bool CInstaller::IsPathEqual(const std::wstring& a, const std::wstring& b)
{
    // Letter case is ignored for ASCII only; other letters have to match exactly.
    return EqualsNoCaseAscii(pathForm(a), pathForm(b));
}

void CInstaller::OnPatchStep(int n)
{
    const int s = m_stagedItemCount;
    // With nothing staged there is no scale to divide by, so no step is reported.
    if (s < 1) return;
    const double half = m_progressTotal / 2.0;
    // Maps steps onto the second half. With a total of 6 and 4 staged items, step 2 gives 3 + 3 *
    // 2 / 5 = 4.2, reported as 4. In binary mode 100 percent gives 50 + 50 * 100 / 101, reported
    // as 99, so the full total is left for the end of doInstall.
    int done = static_cast<int>(std::floor(half + half * n / (s + 1)));
    if (done > m_progressTotal) done = m_progressTotal;
    ReportProgress(done, m_progressTotal);
}

} // namespace quelo
