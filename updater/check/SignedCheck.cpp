// Signed mode of the version check: the version file's signature, its signing time against
// replays, and the rules a validly signed file must still pass (package digests, no rollback).
#include <windows.h>
#include "CUpdateChecker.h"
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Format.h"
#include "common/FolderTree.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "common/WholeFile.h"
#include "updater/base/ReleaseSignature.h"
#include "updater/base/UpdateLog.h"
#include "updater/base/UpdateStatus.h"

namespace quelo {

namespace {

// The data folder's record of the newest signing time accepted.
constexpr const wchar_t* kSigningTimeName = L"signedrelease.txt";

std::wstring hostOf(const std::wstring& url)
{
    const size_t scheme = url.find(L"://");
    const size_t start = scheme == std::wstring::npos ? 0 : scheme + 3;
    const size_t end = url.find(L'/', start);
    return url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

std::wstring slashed(const std::wstring& folder)
{
    return folder.empty() ? folder : withTrailingBackslash(folder);
}

bool hasDigest(const PackInfo& p)
{
    return isLowerHex(p.packSHA256, 64);
}

} // namespace

bool CUpdateChecker::_verifySignature(const std::wstring& url, const std::string& bytes, std::string& signature)
{
    const std::wstring sigUrl = url + kSignatureSuffix;
    HttpSocket socket;
    MemoryBuffer buffer;
    const bool fetched = socket.Download2Mem(sigUrl.c_str(), &buffer);
    if (!fetched) {
        noteSignatureFailure(url);
        WriteLog(L"CUpdateChecker::_verifySignature, the signature %s could not be fetched, http state is %d.",
                 sigUrl.c_str(), static_cast<int>(socket.status()));
        return false;
    }
    signature =
        buffer.size() ? std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()) : std::string();
    if (!verifyReleaseSignature(bytes, signature, m_params.publisherKey)) {
        noteSignatureFailure(url);
        WriteLog(L"CUpdateChecker::_verifySignature, the signature of %s does not verify.", url.c_str());
        return false;
    }
    return true;
}

bool CUpdateChecker::_checkSigningTime(const std::wstring& url)
{
    if (!isSigningTime(m_signedAt)) {
        WriteLog(L"CUpdateChecker::_checkSigningTime, %s carries no signing time.", url.c_str());
        noteSignatureFailure(url);
        return false;
    }
    const std::wstring accepted = acceptedSigningTime();
    if (!accepted.empty() && m_signedAt < accepted) {
        WriteLog(L"CUpdateChecker::_checkSigningTime, %s was signed at %s, before the accepted %s: an older release "
                 L"is replayed.",
                 url.c_str(), m_signedAt.c_str(), accepted.c_str());
        noteSignatureFailure(url);
        return false;
    }
    WriteLog(L"CUpdateChecker::_checkSigningTime, the signature of %s verified, signed at %s.", url.c_str(),
             m_signedAt.c_str());
    return true;
}

bool CUpdateChecker::_acceptSigned(const std::wstring& url, const std::string& bytes, const std::string& signature,
                                   const std::wstring& text)
{
    CheckObserver* observer = m_params.observer;
    if (observer) observer->OnProgress(2, 3);
    VersionInfo chosen;
    if (!FindVersion(m_params.sv, chosen)) {
        m_error = (L"CUpdateChecker::_downloadVerInfo (FindVersion return false)[UE_XMLContentInvalid], url is " + url +
                   L", content is " + text)
                      .substr(0, 200);
        if (observer) observer->OnError(US_NoUsableVersion);
        return false;
    }
    bool digests = !chosen.packs.empty() || !chosen.patch.name.empty();
    for (const auto& p : chosen.packs) digests = digests && hasDigest(p);
    if (!chosen.patch.name.empty() || !chosen.patch.url.empty()) digests = digests && hasDigest(chosen.patch);
    if (!digests) {
        WriteLog(L"CUpdateChecker::_acceptSigned, version %s of %s names a package without PackSHA256.",
                 chosen.uniVer.c_str(), url.c_str());
        m_error = FormatWide(4096,
                             L"CUpdateChecker::_acceptSigned (a package of version %s has no PackSHA256)"
                             L"[UE_XMLContentInvalid], url is %s",
                             chosen.uniVer.c_str(), url.c_str());
        m_refused = true;
        if (observer) observer->OnError(US_NoUsableVersion);
        return false;
    }
    if (leadingDigitsU64(chosen.uniVer) < leadingDigitsU64(m_params.sv)) {
        WriteLog(L"CUpdateChecker::_acceptSigned, the offered version %s is older than the installed %s: not "
                 L"downloaded.",
                 chosen.uniVer.c_str(), m_params.sv.c_str());
        m_error = FormatWide(4096,
                             L"CUpdateChecker::_acceptSigned (the offered version %s is older than the installed %s)"
                             L"[UE_VersionRollback], url is %s",
                             chosen.uniVer.c_str(), m_params.sv.c_str(), url.c_str());
        m_refused = true;
        if (observer) observer->OnError(US_Rollback);
        return false;
    }
    // The install run checks the pair again: it is kept beside the download.
    const std::wstring folder = slashed(m_params.downloadFolder);
    if (!folder.empty() && createFolderTree(folder)) {
        const bool kept = replaceFileAtomically(folder + kSignedVersionFile, bytes) &&
                          replaceFileAtomically(folder + kSignatureFile, signature);
        WriteLog(L"CUpdateChecker::_acceptSigned, keep the signed version file in %s, result=%d.", folder.c_str(),
                 kept ? 1 : 0);
    }
    const std::wstring accepted = acceptedSigningTime();
    if (accepted.empty() || accepted < m_signedAt) storeSigningTime(m_signedAt);
    if (!observer) return true;
    observer->OnProgress(3, 3);
    observer->OnResult(&chosen);
    return true;
}

std::wstring CUpdateChecker::acceptedSigningTime() const
{
    std::string bytes;
    if (m_params.dataRoot.empty() ||
        readWholeFile(slashed(m_params.dataRoot) + kSigningTimeName, bytes) != ERROR_SUCCESS)
        return std::wstring();
    const std::wstring value = AnsiToWide(bytes.substr(0, 14));
    return isSigningTime(value) ? value : std::wstring();
}

void CUpdateChecker::storeSigningTime(const std::wstring& signedAt) const
{
    if (m_params.dataRoot.empty() || !createFolderTree(slashed(m_params.dataRoot))) return;
    replaceFileAtomically(slashed(m_params.dataRoot) + kSigningTimeName, WideToAnsi(signedAt) + "\n");
}

void CUpdateChecker::noteSignatureFailure(const std::wstring& url)
{
    m_signatureHosts += (m_signatureHosts.empty() ? L"" : L"|") + hostOf(url);
}

void CUpdateChecker::reportSignatureFailure()
{
    m_error = L"CUpdateChecker::_download4UpdateXml (no valid signature from " + m_signatureHosts + L")[UE_Signature]";
    WriteLog(L"CUpdateChecker::_download4UpdateXml, no download host gave a valid signature: %s.",
             m_signatureHosts.c_str());
    if (m_params.observer) m_params.observer->OnError(US_Signature);
}

} // namespace quelo
