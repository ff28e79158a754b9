// The program's workers behind the core's ports: the process-wide version checker,
// downloader and installer, and the two reports. Each adapter is the worker's observer and
// passes its notifications on to the core.
#include "updater/state/WorkerPorts.h"
#include "updater/check/CUpdateChecker.h"
#include "updater/check/VerifyKey.h"
#include "updater/download/CDownloader.h"
#include "updater/install/CInstaller.h"
#include "updater/report/CExperienceReport.h"
#include "updater/report/CUpdateReport.h"
#include "updater/report/GlobalUID.h"

namespace quelo {

namespace {

// Reduces the checker's record to the strings the core works with. The checker's types end here:
// the core sees the result, not VersionInfo.
OfferedVersion offeredOf(const VersionInfo& v)
{
    OfferedVersion o;
    o.verNo = v.verNo;
    o.uniVer = v.uniVer;
    o.dir = v.dir;
    o.note = v.note;
    o.patchName = v.patch.name;
    o.patchLocation = v.patch.url;
    // The digest is taken over character by character with no code page conversion, which is
    // enough for ASCII text such as hex digits.
    o.patchMd5 = std::wstring(v.patch.packMD5.begin(), v.patch.packMD5.end());
    return o;
}

// Calls go down to the checker and its notifications come back up through CheckObserver. The core
// and the checker are both held by reference, so they must outlive the adapter.
class CheckerAdapter : public CheckerPort, public CheckObserver {
public:
    CheckerAdapter(CoreCheckEvents& core, CUpdateChecker& checker) : core_(core), checker_(checker) {}
    // The check in flight ends before the core goes.
    ~CheckerAdapter() override { checker().wait(); }

    bool CheckNewVersion(const CheckParams& params, bool async) override
    {
        // The caller's record is const, so the observer is set in a copy. Whatever observer the
        // caller had put there is replaced, since the notifications must pass through this
        // adapter.
        CheckParams p = params;
        p.observer = this;
        return checker().CheckNewVersion(p, async);
    }
    void Cancel() override { checker().Cancel(); }
    bool hasVersion() override { return !checker().GetVersionList().empty(); }
    std::wstring firstUniVer() override
    {
        // front() on an empty list is undefined, so an empty list gives an empty string.
        const auto& list = checker().GetVersionList();
        return list.empty() ? std::wstring() : list.front().uniVer;
    }
    std::wstring GetErrorText() override { return checker().GetErrorText(); }
    std::wstring GetSerialID() override { return checker().GetSerialID(); }
    std::wstring GetRequestID() override { return checker().GetRequestID(); }
    std::wstring GetDownloadHosts() override { return checker().GetDownloadHosts(); }
    bool IsCanceled() override { return checker().IsCanceled(); }
    unsigned int checkForInstall(const CheckParams& params, const std::wstring& targetVersion,
                                 const std::wstring& ruleId, const std::wstring& nonceId) override
    {
        // The parameters go on as they came: unlike CheckNewVersion, this call does not set the
        // adapter as observer.
        return checker().checkForInstall(params, targetVersion, ruleId, nonceId);
    }

    void OnResult(const VersionInfo* version) override
    {
        // Null means that the check ended without a new version. It must be passed on before the
        // dereference below.
        if (!version) {
            core_.onCheckResult(nullptr);
            return;
        }
        // The converted record lives on this stack frame, so the core may use the pointer only
        // during the call and must copy what it keeps.
        const OfferedVersion offered = offeredOf(*version);
        core_.onCheckResult(&offered);
    }
    void OnError(unsigned int code) override { core_.onCheckError(code); }
    void OnProgress(int step, int total) override { core_.onCheckProgress(step, total); }

private:
    CUpdateChecker& checker() { return checker_; }
    CoreCheckEvents& core_;
    CUpdateChecker& checker_;
};

// Holds the checker beside the downloader because the version to fetch comes from the checker's
// list, not from the core.
class DownloaderAdapter : public DownloaderPort, public DownloadObserver {
public:
    DownloaderAdapter(CoreDownloadEvents& core, CDownloader& downloader, CUpdateChecker& checker)
        : core_(core), downloader_(downloader), checker_(checker)
    {}
    // The downloader reports to this object, so its run must end first. Nothing is cancelled here;
    // an owner that wants a running download to stop early calls Cancel before.
    ~DownloaderAdapter() override { downloader().wait(); }

    void Init(const DownloadParams& params) override
    {
        DownloadParams p = params;
        p.observer = this;
        const auto& versions = checker_.GetVersionList();
        // The list is read at the time of Init, so the check has to be finished by then. With an
        // empty list p.version stays as the caller's record had it, and Init goes on.
        if (!versions.empty()) p.version = versions.front();
        downloader().Init(p);
    }
    bool Start() override { return downloader().Start(); }
    void Cancel() override { downloader().Cancel(); }
    void Pause() override { downloader().Pause(); }
    void Resume() override { downloader().Resume(); }
    std::wstring GetErrorText() override { return downloader().GetErrorText(); }
    bool IsCanceled() override { return downloader().IsCanceled(); }

    void OnFinished(bool fresh) override { core_.onDownloadFinished(fresh); }
    void OnProgress(int current, int total) override { core_.onDownloadProgress(current, total); }
    void OnError(unsigned int status) override { core_.onDownloadError(status); }

private:
    CDownloader& downloader() { return downloader_; }
    CoreDownloadEvents& core_;
    CDownloader& downloader_;
    CUpdateChecker& checker_;
};

// The static is built on the first call, in a thread-safe way, and is the one installer of the
// process. Adapters that exist at the same time share it and its state.
CInstaller& installerInstance()
{
    static CInstaller installer;
    return installer;
}

// Only the core is passed in; the installer is reached through installerInstance(), so a factory
// cannot be given another one.
class InstallerAdapter : public InstallerPort, public InstallObserver {
public:
    explicit InstallerAdapter(CoreInstallEvents& core) : core_(core) {}
    // If no earlier call reached the installer, this one creates it before waiting.
    ~InstallerAdapter() override { installerInstance().wait(); }

    void Init(const InstallParams& params) override
    {
        InstallParams p = params;
        p.observer = this;
        installerInstance().Init(p);
    }
    bool NeedInstall() override { return installerInstance().NeedInstall(); }
    int GetSilence() override { return installerInstance().GetSilence(); }
    bool GetUID(int* uid) override { return installerInstance().GetUID(uid); }
    int GetPatchMode() override { return installerInstance().GetPatchMode(); }
    bool Start() override { return installerInstance().Start(); }
    void Stop() override { installerInstance().Stop(); }
    bool GetVersionInfo(DownloadedVersion& out) override
    {
        return installerInstance().GetVersionInfo(out.ver, out.targetVer, out.path, &out.optional);
    }
    void GetRequestIds(std::wstring& rid, std::wstring& sid) override { installerInstance().GetRequestIds(rid, sid); }
    std::wstring GetErrorText() override { return installerInstance().GetErrorText(); }
    std::wstring GetNewVersionPath() override { return installerInstance().GetNewVersionPath(); }

    void OnVersionNote(const std::wstring& note) override { core_.onVersionNote(note); }
    void OnInstalled() override { core_.onInstalled(); }
    void OnProgress(int current, int total) override { core_.onInstallProgress(current, total); }
    void OnError(unsigned int status) override { core_.onInstallError(status); }

private:
    CoreInstallEvents& core_;
};

// Unlike the other adapters it owns its worker, the experience report. The result report is a
// static call and keeps nothing here.
class ReporterAdapter : public ReporterPort {
public:
    // The report is a member, so its thread must have ended before the member is destroyed.
    ~ReporterAdapter() override { experience_.wait(); }
    bool waitExperience(unsigned long timeoutMs) override { return experience_.wait(timeoutMs); }
    void ReportRlt(const ResultReportRecord& record) override { CUpdateReport::ReportRlt(record); }
    bool ReportExperience(const ExperienceRecord& record) override
    {
        // At most one experience report is in flight; a report that cannot wait is dropped.
        if (!experience_.wait(20000)) return false;
        // The record may be replaced only after the wait above has succeeded, because a report
        // still in flight uses the same object.
        experience_.record = record;
        return experience_.start();
    }
    // The qualified name is needed: inside this class plain GlobalUID finds this method, not the
    // class.
    std::wstring GlobalUID() override { return quelo::GlobalUID::Fetch(); }
    std::wstring VerifyKey(const std::wstring& pid, const std::wstring& sv, const std::wstring& t) override
    {
        return MakeVerifyKey(pid, sv, t);
    }

private:
    CExperienceReport experience_;
};

} // namespace

WorkerFactory defaultWorkerFactory()
{
    return workerFactoryFor(nullptr, nullptr);
}

// Null is resolved here, when the factory is made, not when a worker is. The makers capture plain
// pointers, so a checker or downloader passed in must outlive the factory and the adapters made
// from it.
WorkerFactory workerFactoryFor(CUpdateChecker* checker, CDownloader* downloader)
{
    CUpdateChecker* c = checker ? checker : &CUpdateChecker::instance();
    CDownloader* d = downloader ? downloader : &CDownloader::instance();
    WorkerFactory f;
    f.makeChecker = [c](CoreCheckEvents& core) { return std::make_unique<CheckerAdapter>(core, *c); };
    // The port argument is ignored. The adapter reads the list of the same checker that
    // makeChecker wraps, so a check through one adapter supplies the version for the other.
    f.makeDownloader = [c, d](CoreDownloadEvents& core, CheckerPort*) {
        return std::make_unique<DownloaderAdapter>(core, *d, *c);
    };
    f.makeInstaller = [](CoreInstallEvents& core) { return std::make_unique<InstallerAdapter>(core); };
    f.makeReporter = [] { return std::make_unique<ReporterAdapter>(); };
    return f;
}

} // namespace quelo
