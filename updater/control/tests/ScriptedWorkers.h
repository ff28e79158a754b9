// Scripted workers behind the core's ports: each answers from a script and reports on a
// thread of its own, as the real workers do, and records what the core asked of it.
#pragma once
#include "updater/state/WorkerPorts.h"
#include <windows.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelo::test {

// One script is shared by reference by the workers made from it, so it must outlive them. `lock`
// guards what is recorded: `calls`, `reports`, `experiences` and `lastCheck`. The settings are
// read without it on worker threads, so set them before the work starts; `needInstall` is atomic
// because a finished download changes it during a run.
struct WorkerScript {
    // Installer: the download state as the installer would read it.
    std::atomic<bool> needInstall{false};
    int silence = 0;
    DownloadedVersion version{L"5.1.0.0", L"05010000", L"5.1", 1};
    std::wstring rid = L"r-77", sid = L"s-88";
    // 0 stands for no user id: GetUID() then returns false.
    int uid = 0;
    int patchMode = 2;
    std::wstring newVersionPath;
    // Runs on the installer's thread when the install starts; it reports through the events.
    std::function<void(CoreInstallEvents&)> install;
    bool installStarts = true;

    // Checker.
    unsigned int installPermission = 200;
    bool offersVersion = false;
    unsigned int checkError = 0; // reported instead of a result when not 0
    OfferedVersion offer{L"5.1.0.0", L"05010000", L"5.1", L"note", L"p.pkt", L"patch/p.pkt", L"abc"};
    std::wstring downloadHosts = L"127.0.0.1:1";

    // Downloader.
    unsigned int downloadError = 0; // reported instead of success when not 0
    bool downloadFresh = true;
    // The download reports only once the core is destroying its downloader.
    bool downloadReportsAtRelease = false;
    std::atomic<int> installersMade{0};

    // What happened.
    std::mutex lock;
    std::vector<std::wstring> calls;
    std::vector<ResultReportRecord> reports;
    std::vector<ExperienceRecord> experiences;
    CheckParams lastCheck;
    std::wstring installCheckTarget;

    // Takes `lock` itself, and the mutex is not recursive, so a caller must not hold it already.
    void note(const std::wstring& call)
    {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(call);
    }
    bool called(const std::wstring& call)
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

class ScriptedChecker : public CheckerPort {
public:
    ScriptedChecker(WorkerScript& s, CoreCheckEvents& e) : s_(s), e_(e) {}
    // The thread uses this object and the core's events, so it has to end first; destroying a
    // std::thread that is still joinable would end the program. Events can therefore still arrive
    // while the core is destroying its checker.
    ~ScriptedChecker() override
    {
        if (t_.joinable()) t_.join();
    }
    // A synchronous check raises its events on the caller's thread before it returns, and returns
    // true only for an offered version without an error. An asynchronous one returns true as soon
    // as its thread is started, whatever the outcome will be.
    bool CheckNewVersion(const CheckParams& params, bool async) override
    {
        s_.note(async ? L"CheckNewVersion async" : L"CheckNewVersion sync");
        {
            std::lock_guard<std::mutex> g(s_.lock);
            s_.lastCheck = params;
        }
        auto work = [this] {
            // An error ends the check at once, with neither progress nor a result.
            if (s_.checkError) {
                e_.onCheckError(s_.checkError);
                return;
            }
            e_.onCheckProgress(1, 3);
            // A null pointer reports that there is no new version. Otherwise the pointer leads
            // into the script itself, not to a copy.
            e_.onCheckResult(s_.offersVersion ? &s_.offer : nullptr);
        };
        if (!async) {
            work();
            return s_.offersVersion && !s_.checkError;
        }
        // Assigning to a joinable std::thread would end the program, so an earlier check is waited
        // for. For the same reason a new check must not be started from an event of the running
        // one: the thread would join itself.
        if (t_.joinable()) t_.join();
        t_ = std::thread(work);
        return true;
    }
    // Leaves only a record; a running check still reports its scripted outcome.
    void Cancel() override { s_.note(L"CancelCheck"); }
    bool hasVersion() override { return s_.offersVersion; }
    std::wstring firstUniVer() override { return s_.offersVersion ? s_.offer.uniVer : std::wstring(); }
    std::wstring GetErrorText() override { return L"[UE_Check4Update] scripted"; }
    std::wstring GetSerialID() override { return L"n-1"; }
    std::wstring GetRequestID() override { return L"r-1"; }
    std::wstring GetDownloadHosts() override { return s_.downloadHosts; }
    bool IsCanceled() override { return false; }
    unsigned int checkForInstall(const CheckParams&, const std::wstring& tv, const std::wstring& rid,
                                 const std::wstring& sid) override
    {
        s_.note(L"checkForInstall " + tv + L" " + rid + L" " + sid);
        return s_.installPermission;
    }

private:
    WorkerScript& s_;
    CoreCheckEvents& e_;
    std::thread t_;
};

class ScriptedDownloader : public DownloaderPort {
public:
    ScriptedDownloader(WorkerScript& s, CoreDownloadEvents& e) : s_(s), e_(e) {}
    ~ScriptedDownloader() override
    {
        // Must come before the join: with `downloadReportsAtRelease` the thread waits for this
        // flag, and the join would never return.
        releasing_ = true;
        if (t_.joinable()) t_.join();
    }
    void Init(const DownloadParams& p) override { s_.note(L"DownloadInit " + p.tv + L" " + p.RID + L" " + p.SID); }
    bool Start() override
    {
        s_.note(L"DownloadStart");
        if (t_.joinable()) t_.join();
        t_ = std::thread([this] {
            while (s_.downloadReportsAtRelease && !releasing_) ::Sleep(1);
            // Progress comes before an error too, unlike in the checker.
            e_.onDownloadProgress(1, 4);
            if (s_.downloadError) {
                e_.onDownloadError(s_.downloadError);
            } else {
                // A finished download is a complete download for the installer.
                s_.needInstall = true;
                // `needInstall` is already true here, so a handler that asks an installer from
                // within this event finds the download complete.
                e_.onDownloadFinished(s_.downloadFresh);
            }
        });
        return true;
    }
    void Cancel() override { s_.note(L"DownloadCancel"); }
    void Pause() override { s_.note(L"DownloadPause"); }
    void Resume() override { s_.note(L"DownloadResume"); }
    std::wstring GetErrorText() override { return L"[UE_HttpSocket] scripted"; }
    bool IsCanceled() override { return false; }

private:
    WorkerScript& s_;
    CoreDownloadEvents& e_;
    // Written by the destroying thread while the download thread polls it, hence atomic.
    std::atomic<bool> releasing_{false};
    std::thread t_;
};

class ScriptedInstaller : public InstallerPort {
public:
    ScriptedInstaller(WorkerScript& s, CoreInstallEvents& e) : s_(s), e_(e) {}
    ~ScriptedInstaller() override
    {
        if (t_.joinable()) t_.join();
    }
    // A path set by the test wins over the core's. A path taken from the core stays in the script,
    // so later installers of the same script keep the first one.
    void Init(const InstallParams& p) override
    {
        if (s_.newVersionPath.empty()) s_.newVersionPath = p.newVersionFolder;
    }
    bool NeedInstall() override { return s_.needInstall; }
    int GetSilence() override { return s_.silence; }
    bool GetUID(int* uid) override
    {
        *uid = s_.uid;
        return s_.uid != 0;
    }
    int GetPatchMode() override { return s_.patchMode; }
    // The call is recorded before a refusal, so called(L"InstallStart") is true even when this
    // returns false. Without an `install` function the thread ends without raising an event.
    bool Start() override
    {
        s_.note(L"InstallStart");
        if (!s_.installStarts) return false;
        if (t_.joinable()) t_.join();
        t_ = std::thread([this] {
            if (s_.install) s_.install(e_);
        });
        return true;
    }
    void Stop() override { s_.note(L"InstallStop"); }
    // `out` is filled even when the answer is false.
    bool GetVersionInfo(DownloadedVersion& out) override
    {
        out = s_.version;
        return s_.needInstall;
    }
    void GetRequestIds(std::wstring& rid, std::wstring& sid) override
    {
        rid = s_.rid;
        sid = s_.sid;
    }
    std::wstring GetErrorText() override { return L"scripted install text"; }
    std::wstring GetNewVersionPath() override { return s_.newVersionPath; }

private:
    WorkerScript& s_;
    CoreInstallEvents& e_;
    std::thread t_;
};

// Has no thread: each call is answered at once. The lock is needed because the test may read the
// records while another thread reports.
class ScriptedReporter : public ReporterPort {
public:
    explicit ScriptedReporter(WorkerScript& s) : s_(s) {}
    void ReportRlt(const ResultReportRecord& r) override
    {
        std::lock_guard<std::mutex> g(s_.lock);
        s_.reports.push_back(r);
    }
    bool ReportExperience(const ExperienceRecord& r) override
    {
        std::lock_guard<std::mutex> g(s_.lock);
        s_.experiences.push_back(r);
        return true;
    }
    bool waitExperience(unsigned long) override { return true; }
    std::wstring GlobalUID() override { return L"guid-1"; }
    // Keeps the arguments readable in the result: "a", "b" and "c" give "key(a,b,c)".
    std::wstring VerifyKey(const std::wstring& pid, const std::wstring& sv, const std::wstring& t) override
    {
        return L"key(" + pid + L"," + sv + L"," + t + L")";
    }

private:
    WorkerScript& s_;
};

// The factory's functions hold a reference to `s`, so they must not be called after the script is
// gone. Every call makes a new worker on the same script, which is how a finished download becomes
// visible to an installer made later.
inline WorkerFactory scriptedWorkers(WorkerScript& s)
{
    WorkerFactory f;
    f.makeChecker = [&s](CoreCheckEvents& e) { return std::make_unique<ScriptedChecker>(s, e); };
    f.makeDownloader = [&s](CoreDownloadEvents& e, CheckerPort*) { return std::make_unique<ScriptedDownloader>(s, e); };
    f.makeInstaller = [&s](CoreInstallEvents& e) {
        ++s.installersMade;
        return std::make_unique<ScriptedInstaller>(s, e);
    };
    f.makeReporter = [&s] { return std::make_unique<ScriptedReporter>(s); };
    return f;
}

} // namespace quelo::test
