// The version check: asks the update server ("check4update") whether a newer version exists,
// fetches and parses the version description file ("updateV2.xml") from the download hosts the
// server names, and asks before an install whether it is still wanted ("check4install").
// Runs on the calling thread or on a worker thread of its own and reports to a CheckObserver.
// What the server said (request and serial ID, download hosts, versions, last error text) is
// kept for the downloader and the reports.
//
// With a publisher key in the params (signed mode) a version file counts only with a valid
// signature: its ".sig" is fetched from the same host and verified over the bytes received; a
// file signed before the newest one accepted so far is refused as a replay. A host whose pair
// fails is skipped; when none gives a valid pair the check fails with 105. A signed file whose
// chosen version lacks a package SHA-256 fails with 103, one that offers a version older than
// the installed one with 106. An accepted pair is kept in the download folder for the install
// run, which checks it again.
#pragma once
#include <string>
#include <vector>
#include "common/WorkerThread.h"
#include "updater/base/VersionInfo.h"
#include "updater/check/CheckObserver.h"
#include "updater/http/HttpSocket.h"
#include "updater/base/WorkerParams.h"

namespace quelo {

class CUpdateChecker : public WorkerThread {
public:
    // The process's checker, created on first use.
    static CUpdateChecker& instance();

    CUpdateChecker() = default;
    // Cancels and waits without limit for the worker thread.
    ~CUpdateChecker() override;

    // Copies the params. Async: starts the worker thread and returns true once it runs (wait()
    // waits for it). Sync: the result of the check (true only when a version was offered and
    // its file fetched and parsed).
    bool CheckNewVersion(const CheckParams& params, bool async);
    // Sets the stop flag and closes the check and note sockets, aborting a blocked request.
    void Cancel();
    const std::vector<VersionInfo>& GetVersionList() const { return m_versions; }
    const std::wstring& GetErrorText() const { return m_error; }
    const std::wstring& GetSerialID() const { return m_serialId; }
    const std::wstring& GetRequestID() const { return m_requestId; }
    // The download hosts of the params, as the reply's "cdnl=" line replaced them.
    const std::wstring& GetDownloadHosts() const { return m_params.downloadHosts; }
    bool IsCanceled() const { return stopRequested(); }
    // Asks whether installing `targetVersion` is still wanted: an HTTP status in 200..214
    // (200 when no host answered or the answer was outside that range). Always synchronous.
    unsigned int checkForInstall(const CheckParams& params, const std::wstring& targetVersion,
                                 const std::wstring& ruleId, const std::wstring& nonceId);

    // The version description file: parses `text` into the version list (appending). True when
    // it is well-formed with a "Product" root. Fetches a release note into "VersionNote.txt" of
    // the params' data folder.
    bool GetVerInfo(const std::wstring& text);
    // The first record of the version list; false when the list is empty. `sourceVersion` does
    // not influence the choice.
    bool FindVersion(const std::wstring& sourceVersion, VersionInfo& found);

    int silence() const { return m_silence; }
    const std::wstring& title() const { return m_title; }
    const std::wstring& product() const { return m_product; }
    const std::wstring& installDirectory() const { return m_installDir; }
    const CheckParams& params() const { return m_params; }

    // The URLs a request relative to the hosts is tried at, in host order (a location holding
    // the default update host, "www." or "http:", or beginning with "https:", is used alone).
    static std::vector<std::wstring> JoinUrls(const std::wstring& relative, const std::vector<std::wstring>& hosts);
    // The "check4update?..." request of these params at time stamp t.
    static std::wstring BuildCheck4Update(const CheckParams& params, const std::wstring& t);
    static std::wstring BuildCheck4Install(const CheckParams& params, const std::wstring& t,
                                           const std::wstring& targetVersion, const std::wstring& ruleId,
                                           const std::wstring& nonceId);

protected:
    DWORD run() override;

private:
    bool CheckVersion();
    int _check4Update(const std::vector<std::wstring>& hosts);
    // 0 failed, 1 succeeded with no new version, 2 succeeded with a new version.
    int _doCheckVersion(const std::wstring& url);
    void parseReply(const std::wstring& body);
    void FetchMoreResponse(const std::wstring& line);
    int _download4UpdateXml(const std::wstring& location);
    bool _downloadVerInfo(const std::wstring& url);
    // Signed mode (SignedCheck.cpp): fetches and verifies the signature of `bytes` fetched from
    // `url`; false (logged, host remembered for the 105 text) when it is missing or wrong.
    bool _verifySignature(const std::wstring& url, const std::string& bytes, std::string& signature);
    // The signing time of the parsed file is well-formed and not older than the last accepted.
    bool _checkSigningTime(const std::wstring& url);
    // Chooses the version and applies the signed-mode rules (103, 106); on success keeps the
    // pair and the signing time and reports the version.
    bool _acceptSigned(const std::wstring& url, const std::string& bytes, const std::string& signature,
                       const std::wstring& text);
    // The newest signing time accepted, from the data folder ("" when none).
    std::wstring acceptedSigningTime() const;
    void storeSigningTime(const std::wstring& signedAt) const;
    // Remembers the host of `url` for the 105 text.
    void noteSignatureFailure(const std::wstring& url);
    // The 105 failure after every host was tried.
    void reportSignatureFailure();
    void fetchNote(VersionInfo& record, const std::wstring& location, const std::vector<std::wstring>& hosts);
    std::vector<std::wstring> updateHosts() const;

    CheckParams m_params;
    HttpSocket m_checkSocket;
    HttpSocket m_noteSocket;
    std::wstring m_requestId;
    std::wstring m_serialId;
    int m_silence = 0;
    std::wstring m_title;
    std::wstring m_product;
    std::wstring m_installDir;
    std::vector<VersionInfo> m_versions;
    std::wstring m_error;
    std::wstring m_location;       // line 1 of the last check4update reply
    std::wstring m_signedAt;       // the parsed file's Signed attribute (signed mode)
    std::wstring m_signatureHosts; // hosts whose pair failed in this check ("|"-separated)
    bool m_refused = false;        // a validly signed file was refused (103, 106): no other host
};

} // namespace quelo
