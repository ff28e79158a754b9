// How the update core reaches its workers (version checker, downloader, installer) and the
// reporters, and how their notifications reach the core. The workers live in rooms of their
// own; a thin adapter per worker turns its interface of numbered operations and its observer
// into these ports, so the core depends on nothing but the records it fills. Tests put
// scripted workers behind the same ports.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include "updater/base/ReportRecords.h"
#include "updater/base/WorkerParams.h"

namespace quelo {

// What the core keeps of the version a check chose: the facts for the patch-mode choice, the
// target version and the release note.
struct OfferedVersion {
    std::wstring verNo;
    std::wstring uniVer;
    std::wstring dir;
    std::wstring note;
    std::wstring patchName;
    std::wstring patchLocation;
    std::wstring patchMd5;
};

// --- Notifications the core receives (on the reporting worker's thread) -------------------

class CoreCheckEvents {
public:
    virtual ~CoreCheckEvents() = default;
    // The check ended; a version when a new one is offered, null when there is none.
    virtual void onCheckResult(const OfferedVersion* version) = 0;
    virtual void onCheckError(unsigned int code) = 0;
    virtual void onCheckProgress(int step, int total) = 0;
};

class CoreDownloadEvents {
public:
    virtual ~CoreDownloadEvents() = default;
    // fresh: packages were fetched in this run.
    virtual void onDownloadFinished(bool fresh) = 0;
    virtual void onDownloadProgress(int current, int total) = 0;
    virtual void onDownloadError(unsigned int code) = 0;
};

class CoreInstallEvents {
public:
    virtual ~CoreInstallEvents() = default;
    virtual void onVersionNote(const std::wstring& text) = 0;
    virtual void onInstalled() = 0;
    virtual void onInstallProgress(int current, int total) = 0;
    virtual void onInstallError(unsigned int code) = 0;
};

// --- The workers as the core uses them ----------------------------------------------------

class CheckerPort {
public:
    virtual ~CheckerPort() = default;
    // Async: true once the worker thread runs; sync: the check's result, after its notifications.
    virtual bool CheckNewVersion(const CheckParams& params, bool async) = 0;
    virtual void Cancel() = 0;
    // The version list is not empty.
    virtual bool hasVersion() = 0;
    // The uniVer of the version list's first record (the version a download fetches).
    virtual std::wstring firstUniVer() = 0;
    virtual std::wstring GetErrorText() = 0;
    virtual std::wstring GetSerialID() = 0;
    virtual std::wstring GetRequestID() = 0;
    virtual std::wstring GetDownloadHosts() = 0;
    virtual bool IsCanceled() = 0;
    // The update server's answer to "check4install": a status between 200 and 214.
    virtual unsigned int checkForInstall(const CheckParams& params, const std::wstring& targetVersion,
                                         const std::wstring& ruleId, const std::wstring& nonceId) = 0;
};

class DownloaderPort {
public:
    virtual ~DownloaderPort() = default;
    // The record carries everything but the version, which the adapter takes from the
    // checker's version list (its first record).
    virtual void Init(const DownloadParams& params) = 0;
    virtual bool Start() = 0;
    virtual void Cancel() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual std::wstring GetErrorText() = 0;
    virtual bool IsCanceled() = 0;
};

// The download state's root values the core reads through the installer.
struct DownloadedVersion {
    std::wstring ver;
    std::wstring targetVer;
    std::wstring path;
    int optional = 0;
};

class InstallerPort {
public:
    virtual ~InstallerPort() = default;
    virtual void Init(const InstallParams& params) = 0;
    // A complete download for the running version waits (may delete a stale state file).
    virtual bool NeedInstall() = 0;
    virtual int GetSilence() = 0;
    virtual bool GetUID(int* uid) = 0;
    virtual int GetPatchMode() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool GetVersionInfo(DownloadedVersion& out) = 0;
    virtual void GetRequestIds(std::wstring& rid, std::wstring& sid) = 0;
    virtual std::wstring GetErrorText() = 0;
    virtual std::wstring GetNewVersionPath() = 0;
};

// The result report and the experience report, as the core fills them (ReportRecords.h).
using ResultReportRecord = UpdateReportRecord;

class ReporterPort {
public:
    virtual ~ReporterPort() = default;
    // Sends the result report on the calling thread; its outcome changes nothing.
    virtual void ReportRlt(const ResultReportRecord& record) = 0;
    // Starts the experience report thread with the record once the previous report has ended
    // (waiting up to 20000 ms); false when the report is dropped.
    virtual bool ReportExperience(const ExperienceRecord& record) = 0;
    // Waits for the experience report in flight; true when none is left.
    virtual bool waitExperience(unsigned long timeoutMs) = 0;
    // The machine identifier.
    virtual std::wstring GlobalUID() = 0;
    // The verify key over pid, sv and the time stamp t, with the key shared with the server.
    virtual std::wstring VerifyKey(const std::wstring& pid, const std::wstring& sv, const std::wstring& t) = 0;
};

// Creates the workers on first use. A maker that is empty or returns null means the worker
// cannot be created, which the core treats as the Parts' "no checker / no installer" cases.
struct WorkerFactory {
    std::function<std::unique_ptr<CheckerPort>(CoreCheckEvents&)> makeChecker;
    // The downloader's adapter may read the checker's version list.
    std::function<std::unique_ptr<DownloaderPort>(CoreDownloadEvents&, CheckerPort*)> makeDownloader;
    std::function<std::unique_ptr<InstallerPort>(CoreInstallEvents&)> makeInstaller;
    std::function<std::unique_ptr<ReporterPort>()> makeReporter;
};

class CUpdateChecker;
class CDownloader;

// The factory of the program: the process's checker, downloader and installer and the two
// reports (see WorkerAdapters.cpp).
WorkerFactory defaultWorkerFactory();
// The same over a given checker and downloader (null: the process's instances).
WorkerFactory workerFactoryFor(CUpdateChecker* checker, CDownloader* downloader);

} // namespace quelo
