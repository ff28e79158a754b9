// The update server protocol: check4update, its reply, the version file's hosts, check4install.
#include "CUpdateChecker.h"
#include <string>
#include "common/Format.h"
#include "common/TextConvert.h"
#include "common/TimeStamp.h"
#include "updater/base/HostList.h"
#include "updater/base/ServerSettings.h"
#include "updater/check/VerifyKey.h"
#include "updater/http/UrlEncode.h"
#include "updater/base/UpdateLog.h"
#include "updater/base/UpdateStatus.h"

namespace quelo {

namespace {

// The longest error text, in characters, when it quotes the content of a version file.
constexpr size_t kErrorTextCut = 200;

// An empty buffer is answered without touching its data pointer.
std::string bytesOf(const MemoryBuffer& b)
{
    return b.size() ? std::string(reinterpret_cast<const char*>(b.data()), b.size()) : std::string();
}

std::wstring cut(std::wstring s, size_t n)
{
    if (s.size() > n) s.resize(n);
    return s;
}

// The rest of `line` after the first `key`, or nothing when the key is absent.
bool restAfter(const std::wstring& line, const wchar_t* key, std::wstring& rest)
{
    const size_t at = line.find(key);
    if (at == std::wstring::npos) return false;
    // The 2 is the length of the key: "r=", "n=" and "s=" all have two characters, and a longer
    // key would leave part of itself in the rest.
    rest = line.substr(at + 2);
    return true;
}

// Reads an optional sign and the digits after it and stops at the first other character: "12ab"
// gives 12, and a text without digits gives 0.
int leadingInt(const std::wstring& s)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
        v = v * 10 + (s[i] - L'0');
        // Limiting the value at each digit keeps a long row of digits from overflowing.
        if (v > 0x7fffffffLL) v = 0x7fffffffLL;
    }
    return static_cast<int>(negative ? -v : v);
}

std::wstring trimBlanks(const std::wstring& s)
{
    const wchar_t* blanks = L" \t\r\n";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::wstring::npos) return std::wstring();
    const size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

} // namespace

CUpdateChecker& CUpdateChecker::instance()
{
    static CUpdateChecker* checker = new CUpdateChecker(); // lives until the process ends
    return *checker;
}

// Cancel comes first, so that a transfer in progress is cut short before the thread is stopped.
CUpdateChecker::~CUpdateChecker()
{
    Cancel();
    stop();
}

// The stop request must precede the closing: the download that then fails finds it set in
// _check4Update and ends the check, where it would otherwise go on to the next host.
void CUpdateChecker::Cancel()
{
    requestStop();
    m_checkSocket.Close();
    m_noteSocket.Close();
}

std::vector<std::wstring> CUpdateChecker::updateHosts() const
{
    if (m_params.updateHosts.empty()) return {defaultUpdateHost()};
    return splitHostList(m_params.updateHosts);
}

// Makes one URL per host, in the order in which the callers try them. A text that already names a
// server is returned alone and unchanged, and the hosts are ignored. Otherwise the http scheme is
// added to a host without one, and a slash is put between host and path unless the path begins
// with one.
std::vector<std::wstring> CUpdateChecker::JoinUrls(const std::wstring& relative, const std::vector<std::wstring>& hosts)
{
    if (relative.find(defaultUpdateHost()) != std::wstring::npos || relative.find(L"www.") != std::wstring::npos ||
        hasHttpScheme(relative))
        return {relative};
    std::vector<std::wstring> urls;
    for (const auto& host : hosts) {
        const std::wstring base = hasHttpScheme(host) ? host : L"http://" + host;
        urls.push_back(!relative.empty() && relative[0] == L'/' ? base + relative : base + L"/" + relative);
    }
    return urls;
}

std::wstring CUpdateChecker::BuildCheck4Update(const CheckParams& p, const std::wstring& t)
{
    // The key in n is computed from the same pid, sv and t that the query sends, so a change to
    // one of them must reach both places.
    std::wstring q = FormatWide(4096, L"check4update?pid=%s&t=%s&sv=%s&f=%d&n=%s", p.pid.c_str(), t.c_str(),
                                p.sv.c_str(), p.f, MakeVerifyKey(p.pid, p.sv, t).c_str());
    if (p.uid != 0) q += FormatWide(64, L"&uid=%d", p.uid);
    if (p.yid != 0) q += FormatWide(64, L"&yid=%d", p.yid);
    if (p.cid != 0) q += FormatWide(64, L"&cid=%d", p.cid);
    return q;
}

// Unlike the version check, n carries the server's nonce here instead of a computed key, and cid
// is not sent.
std::wstring CUpdateChecker::BuildCheck4Install(const CheckParams& p, const std::wstring& t,
                                                const std::wstring& targetVersion, const std::wstring& ruleId,
                                                const std::wstring& nonceId)
{
    // No fixed length: the rule and nonce IDs come from the server and may be long. They are
    // percent-encoded, so that they cannot add or change a parameter of the query.
    std::wstring q = L"check4install?r=" + UrlEncode(ruleId) + L"&pid=" + p.pid + L"&t=" + t + L"&n=" +
                     UrlEncode(nonceId) + L"&sv=" + p.sv + L"&tv=" + targetVersion + L"&f=" + std::to_wstring(p.f);
    if (p.uid != 0) q += FormatWide(64, L"&uid=%d", p.uid);
    if (p.yid != 0) q += FormatWide(64, L"&yid=%d", p.yid);
    return q;
}

bool CUpdateChecker::CheckNewVersion(const CheckParams& params, bool async)
{
    WriteLog(L"CUpdateChecker::CheckNewVersion");
    // Stored before the thread starts, because run() reads the parameters there.
    m_params = params;
    if (async) {
        WriteLog(L"CheckNewVersion async.\n");
        // For an asynchronous check the result says how the start went, not whether a version was
        // found; that reaches the observer.
        return start(nullptr, false);
    }
    WriteLog(L"CheckNewVersion sync.\n");
    return CheckVersion();
}

DWORD CUpdateChecker::run()
{
    // A cancel may come before the thread gets this far; then no request is sent.
    if (stopRequested()) return 0;
    return CheckVersion() ? 1 : 0;
}

// The first step fills m_location and may replace the download hosts; the second step needs both,
// so the order is fixed. True means that a version was offered and its version file accepted.
bool CUpdateChecker::CheckVersion()
{
    WriteLog(L"CUpdateChecker::CheckVersion");
    const auto hosts = updateHosts();
    WriteLog(L"Check version first step.\n");
    if (_check4Update(hosts) != CR_NewVersion) return false;
    return _download4UpdateXml(m_location) == 0;
}

int CUpdateChecker::_check4Update(const std::vector<std::wstring>& hosts)
{
    // Built once, so all hosts get the same time stamp and key.
    const std::wstring request = BuildCheck4Update(m_params, localTimeStamp14());
    for (const auto& url : JoinUrls(request, hosts)) {
        // 2 is a reply, 1 means no new version, and 0 a failed request, which alone moves on to
        // the next host.
        const int r = _doCheckVersion(url);
        if (r == 2) {
            if (m_params.observer) m_params.observer->OnProgress(1, 3);
            WriteLog(L"CUpdateChecker::_check4Update, check4Update return CR_NewVersion.");
            return CR_NewVersion;
        }
        if (r == 1) {
            WriteLog(L"CUpdateChecker::_check4Update, check4Update return CR_NoNewVersion.");
            return CR_NoNewVersion;
        }
        // Looked at after a failed request only: an answer that has arrived counts even when the
        // user cancels meanwhile. A cancelled check makes no observer call here.
        if (stopRequested()) {
            WriteLog(L"CUpdateChecker::_check4Update, check4Update return CR_UserCancel.");
            return CR_UserCancel;
        }
    }
    if (m_params.observer) {
        // The text is set before the observer is called, so it is already there when the code
        // arrives.
        m_error = L"CUpdateChecker::_check4Update (can't connect server)[UE_Check4Update]";
        m_params.observer->OnError(US_CheckFail);
    }
    WriteLog(L"CUpdateChecker::_check4Update, check4Update return CR_CheckFail.");
    return CR_CheckFail;
}

int CUpdateChecker::_doCheckVersion(const std::wstring& url)
{
    WriteLog(L"CUpdateChecker::_doCheckVersion, url is %s.\n", url.c_str());
    m_checkSocket.Close();
    MemoryBuffer buffer;
    if (!m_checkSocket.Download2Mem(url.c_str(), &buffer)) {
        WriteLog(L"CUpdateChecker::_doCheckVersion. Download version fail.");
        return 0;
    }
    WriteLog(L"Check version, get HTTP state is %d", static_cast<int>(m_checkSocket.status()));
    // 204 says that there is no new version, which the observer learns as a null result. A request
    // completed with another status has its body read as the reply.
    if (m_checkSocket.status() == 204) {
        if (m_params.observer) m_params.observer->OnResult(nullptr);
        return 1;
    }
    WriteLog(L"Begin to get the information(request ID and serial ID).\n");
    parseReply(AnsiToWide(bytesOf(buffer)));
    return 2;
}

// The first line is the location of the version file; the later lines are recognised by their
// keys, and one without a known key goes to FetchMoreResponse. A last line without CR LF still
// counts.
void CUpdateChecker::parseReply(const std::wstring& body)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (;;) {
        const size_t crlf = body.find(L"\r\n", start);
        if (crlf == std::wstring::npos) {
            if (start < body.size()) lines.push_back(body.substr(start));
            break;
        }
        lines.push_back(body.substr(start, crlf - start));
        start = crlf + 2;
    }
    // Cleared first, so that an empty reply does not leave the location of an earlier check in
    // use.
    m_location.clear();
    if (lines.empty()) {
        WriteLog(L"CUpdateChecker::_doCheckVersion slParams is empty.");
        return;
    }
    m_location = lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::wstring& line = lines[i];
        std::wstring rest;
        if (restAfter(line, L"r=", rest)) {
            m_requestId = rest;
        } else if (restAfter(line, L"n=", rest)) {
            m_serialId = rest;
        } else if (restAfter(line, L"s=", rest)) {
            const int s = leadingInt(rest);
            // Levels above 2 count as 2, so "s=7" gives 2.
            m_silence = s > 2 ? 2 : s;
        } else {
            FetchMoreResponse(line);
        }
    }
}

void CUpdateChecker::FetchMoreResponse(const std::wstring& line)
{
    const std::wstring t = trimBlanks(AsciiLower(line));
    // The length test asks for at least one character after "cdnl=", so an empty list leaves the
    // present hosts in place. The line was lower-cased, so "CDNL=A|B" sets "a|b".
    if (t.size() > 5 && t.compare(0, 5, L"cdnl=") == 0) m_params.downloadHosts = t.substr(5);
}

// Tries the download hosts in turn until one gives an acceptable version file. Returns 0 for
// success, 1 for failure and 2 when the user cancelled.
int CUpdateChecker::_download4UpdateXml(const std::wstring& location)
{
    WriteLog(L"Check version second step.\n");
    // Both describe the current run, so what an earlier check left must not decide this one.
    m_signatureHosts.clear();
    m_refused = false;
    for (const auto& url : JoinUrls(location, splitHostList(m_params.downloadHosts))) {
        WriteLog(L"Download version information: %s.", url.c_str());
        if (_downloadVerInfo(url)) {
            WriteLog(L"CUpdateChecker::_download4UpdateXml, download updateV2.xml success.");
            return 0;
        }
        if (m_refused) return 1; // the code and text are set
        if (stopRequested()) {
            WriteLog(L"CUpdateChecker::_download4UpdateXml, user cancel download.");
            return 2;
        }
    }
    // When a host is on this list, the signature failure is reported in place of the general
    // US_VersionFileFail.
    if (!m_signatureHosts.empty()) {
        reportSignatureFailure();
        return 1;
    }
    if (m_params.observer) m_params.observer->OnError(US_VersionFileFail);
    return 1;
}

bool CUpdateChecker::_downloadVerInfo(const std::wstring& url)
{
    HttpSocket socket; // its own, so Cancel does not cut the version file short
    MemoryBuffer buffer;
    if (!socket.Download2Mem(url.c_str(), &buffer)) {
        WriteLog(L"CUpdateChecker::_downloadVerInfo download updateV2.xml fail!");
        m_error = FormatWide(4096,
                             L"CUpdateChecker::_downloadVerInfo, url is %s (cSocket.Download2Mem return false "
                             L"[UE_Download4Update]) http state is %d, last error is %d",
                             url.c_str(), static_cast<int>(socket.status()), static_cast<int>(socket.lastError()));
        return false;
    }
    const std::string bytes = bytesOf(buffer);
    std::string signature;
    const bool signedMode = !m_params.publisherKey.empty();
    // The signature covers the exact bytes received, so it is checked before they are converted to
    // text. In signed mode a file that fails here never reaches the parser.
    if (signedMode && !_verifySignature(url, bytes, signature)) return false;
    const std::wstring text = Utf8ToWide(bytes);
    // The number of versions held before this file is parsed. If 3 were known and a refused file
    // added 2, the resize below brings the list back to 3.
    const size_t known = m_versions.size();
    if (!GetVerInfo(text)) {
        // The URL stands before the content, so the cut removes the content first.
        m_error = cut(L"CUpdateChecker::_downloadVerInfo (GetVerInfo return false )[UE_XMLContentInvalid], url is " +
                          url + L", content is " + text,
                      kErrorTextCut);
        return false;
    }
    if (signedMode) {
        // A refused file's versions are not offered by the next host's.
        if (!_checkSigningTime(url) || !_acceptSigned(url, bytes, signature, text)) {
            m_versions.resize(known);
            return false;
        }
        return true;
    }
    // Without an observer there is nobody to hand a version to, so a file that parses is enough.
    if (!m_params.observer) return true;
    m_params.observer->OnProgress(2, 3);
    WriteLog(L"FindVersion: %s.", m_params.sv.c_str());
    VersionInfo chosen;
    if (FindVersion(m_params.sv, chosen)) {
        m_params.observer->OnProgress(3, 3);
        // The record is a local of this call, so the observer has to copy what it wants to keep.
        m_params.observer->OnResult(&chosen);
        return true;
    }
    WriteLog(L"CUpdateChecker::_downloadVerInfo, FindVersion fail");
    m_error = cut(L"CUpdateChecker::_downloadVerInfo (FindVersion return false)[UE_XMLContentInvalid], url is " + url +
                      L", content is " + text,
                  kErrorTextCut);
    m_params.observer->OnError(US_NoUsableVersion);
    return false;
}

// Asks the update servers whether a downloaded version may still be installed; the first one that
// answers decides. It runs on the caller's thread and uses the same m_params and m_checkSocket as
// the version check, so the two must not run at once.
unsigned int CUpdateChecker::checkForInstall(const CheckParams& params, const std::wstring& targetVersion,
                                             const std::wstring& ruleId, const std::wstring& nonceId)
{
    WriteLog(L"CUpdateChecker::checkForInstall, strTargetVersion=%s, strRuleId=%s, strNounceID=%s",
             targetVersion.c_str(), ruleId.c_str(), nonceId.c_str());
    m_params = params;
    const auto urls =
        JoinUrls(BuildCheck4Install(m_params, localTimeStamp14(), targetVersion, ruleId, nonceId), updateHosts());
    // The result when no server can be reached: a failed request does not hold back the install.
    unsigned int status = 200;
    for (const auto& url : urls) {
        m_checkSocket.Close();
        MemoryBuffer buffer;
        const bool ok = m_checkSocket.Download2Mem(url.c_str(), &buffer);
        // A failed request is logged with status 0, so an old status of the socket is not taken
        // for an answer.
        const unsigned int http = ok ? m_checkSocket.status() : 0;
        WriteLog(L"CUpdateChecker::RequestForInstall, strURL=%s, bResult=%d, nHttpStatus=%d", url.c_str(), ok ? 1 : 0,
                 static_cast<int>(http));
        if (ok) {
            // Statuses from 200 to 214 are passed on, so 204 and 214 reach the caller. Another
            // one, such as 500, becomes 200 and also ends the search.
            status = http >= 200 && http <= 214 ? http : 200;
            break;
        }
    }
    WriteLog(L"CUpdateChecker::ProcessCheckForInstall, URLSize=%d, uStatus=%d", static_cast<int>(urls.size()),
             static_cast<int>(status));
    return status;
}

} // namespace quelo
