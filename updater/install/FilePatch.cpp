#include "updater/install/FilePatch.h"
#include "updater/install/InstallText.h"
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"
#include <windows.h>

namespace quelo {

namespace {

bool pathExists(const std::wstring& p)
{
    return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

// The pass-count text {"patch_count":2} becomes %7B%22patch_count%22%3A2%7D.
std::wstring PercentEncodeUtf8(const std::wstring& text)
{
    static const wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring out;
    // The byte must be unsigned: as a negative char, a byte from 0x80 up would make b >> 4 index
    // before the start of hex. 0xC3 gives "%C3".
    for (unsigned char b : WideToUtf8(text)) {
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
            b == '.') {
            out.push_back(static_cast<wchar_t>(b));
        } else {
            out.push_back(L'%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        }
    }
    return out;
}

bool FilePatch::Apply()
{
    m_result = PatchResult{};
    if (!m_pContext) {
        const std::wstring text = L"FilePatch::Apply, Parameter Error, m_pContext invalid";
        WriteLog(L"%s", text.c_str());
        setResult(kFilePatchFailed, text);
        return false;
    }
    if (!ApplyUpdatedFile()) {
        // Sets the code alone, because the text already names the step that failed.
        m_result.code = kFilePatchFailed;
        return false;
    }
    setResult(kPatchStepOk, L"");
    // m_tryCount still holds the passes of the run just ended; a single pass leaves the text
    // empty.
    if (m_tryCount > 1) m_result.text = PercentEncodeUtf8(FormatInstallText(L"{\"patch_count\":%d}", m_tryCount));
    return true;
}

// Needs m_pContext to be set, which Apply checks beforehand. Files moved before a failure stay in
// the new version folder; nothing is moved back.
bool FilePatch::ApplyUpdatedFile()
{
    const std::wstring& staging = m_pContext->stagingFolder;
    const std::wstring& dest = m_pContext->newVersionFolder;
    WriteLog(L"FilePatch::ApplyUpdatedFile Enter, strPatchFolderPath=%s, strNewVersionPath=%s", staging.c_str(),
             dest.c_str());
    m_movedCount = 0;
    m_tryCount = 0;
    bool ok = false;
    bool left = true;
    for (;;) {
        ok = MoveFolder(staging, dest);
        left = pathExists(staging);
        ++m_tryCount;
        // A failed move ends the loop at once. Another pass follows only when the moves succeeded
        // but the staging folder still exists, and it starts without a pause.
        if (!ok || !left) break;
        // The count is raised before this test, so the eighth pass is the last.
        if (m_tryCount >= kMaxPasses) {
            m_result.text = FormatInstallText(
                L"FilePatch::ApplyUpdatedFile, bMoveOperate=%d, bApplyComplete=%d, nTryCount=%d", 1, 0, m_tryCount);
            break;
        }
    }
    WriteLog(L"FilePatch::ApplyUpdatedFile Leave, bMoveOperate=%d, bApplyComplete=%d, nTryCount=%d", ok ? 1 : 0,
             left ? 0 : 1, m_tryCount);
    return ok && !left;
}

bool FilePatch::MoveFolder(const std::wstring& sourceIn, const std::wstring& destIn)
{
    // Stops before the walk, since moving a folder onto itself could never empty it.
    if (EqualsNoCaseAscii(sourceIn, destIn)) {
        m_result.text = FormatInstallText(L"FilePatch::MoveFolder, strSourcePath=%s, strDestPath=%s", sourceIn.c_str(),
                                          destIn.c_str());
        WriteLog(L"%s", m_result.text.c_str());
        return false;
    }
    const std::wstring source = withTrailingBackslash(sourceIn);
    const std::wstring dest = withTrailingBackslash(destIn);
    // Runs before the walk, so an empty staged sub-folder also gets its counterpart in the new
    // version folder.
    if (!folderExists(dest)) createFolderTree(dest);

    const std::wstring filter = source + L"*.*";
    // One level at a time through the common walker, which shows a link as an entry and never
    // enters it; each entry's move is logged and counted here, and the sub-folders recurse so
    // that each level keeps its own messages and leaves its emptied folder behind it.
    WalkOptions options;
    options.recursive = false;
    options.pattern = L"*.*";
    bool result = true;
    bool listed = false; // the enumeration started (an error after that only ends it)
    const DWORD walkError = walkFolder(
        source,
        [&](const FolderEntry& entry) {
            listed = true;
            const DWORD attributes = entry.attributes;
            const std::wstring from = source + entry.name;
            const std::wstring to = dest + entry.name;
            if (entry.isLink()) {
                // A link would carry the move into its target; the staging folder never holds one.
                m_result.text = FormatInstallText(
                    L"FilePatch::MoveFolder, strExistFilePath=%s, strNewFilePath=%s, dwFileAttributes=0x%X, "
                    L"ErrorCode=%d",
                    from.c_str(), to.c_str(), static_cast<unsigned>(attributes),
                    static_cast<int>(ERROR_REPARSE_ATTRIBUTE_CONFLICT));
                WriteLog(L"%s", m_result.text.c_str());
                result = false;
            } else if (!entry.isFolder()) {
                // COPY_ALLOWED lets a file go to another volume as a copy and delete;
                // REPLACE_EXISTING lets it take the place of a file of the same name.
                const BOOL moved =
                    ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
                // Read before WriteLog, whose own system calls could change the last error. The
                // value counts only when the move failed.
                const DWORD error = ::GetLastError();
                WriteLog(L"FilePatch::MoveFolder, [%d], strExistFilePath=%s, strNewFilePath=%s, "
                         L"dwFileAttributes=0x%X, bResult=%d",
                         m_movedCount, from.c_str(), to.c_str(), static_cast<unsigned>(attributes), moved ? 1 : 0);
                if (moved) {
                    ++m_movedCount;
                    reportStep(m_movedCount);
                } else {
                    m_result.text = FormatInstallText(L"FilePatch::MoveFolder, strExistFilePath=%s, "
                                                      L"strNewFilePath=%s, dwFileAttributes=0x%X, ErrorCode=%d",
                                                      from.c_str(), to.c_str(), static_cast<unsigned>(attributes),
                                                      static_cast<int>(error));
                    WriteLog(L"%s", m_result.text.c_str());
                    result = false;
                }
            } else {
                // Overwriting result loses no earlier failure, because the walk stops at the first
                // false.
                result = MoveFolder(from, to);
            }
            return result ? WalkStep::Continue : WalkStep::Stop;
        },
        options);
    // An enumeration that breaks off after its first entry is no failure here: unmoved files keep
    // the source folder from being removed, so ApplyUpdatedFile sees it and runs another pass.
    if (walkError != ERROR_SUCCESS && !listed) {
        m_result.text = FormatInstallText(L"FilePatch::MoveFolder, strSourcePath=%s, strFileFilter=%s, ErrorCode=%d",
                                          sourceIn.c_str(), filter.c_str(), static_cast<int>(walkError));
        WriteLog(L"%s", m_result.text.c_str());
        return false;
    }
    // The walk's end leaves the enumeration's last error (no more files, or what stopped it).
    const DWORD lastError = ::GetLastError();
    // Only an emptied source goes: RemoveDirectoryW refuses a folder that still holds anything.
    ::RemoveDirectoryW(source.c_str());
    WriteLog(L"FilePatch::MoveFolder, Leave, bResult=%d, dwLastError=%d", result ? 1 : 0, static_cast<int>(lastError));
    return result;
}

} // namespace quelo
