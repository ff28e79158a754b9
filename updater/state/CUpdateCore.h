// The update core: the object between the controller and the three workers (version checker,
// downloader, installer). It holds the update's parameters and folders, the product
// information of the running version, the named events, the status code, the history and
// the reminder state; the workers are attached as they are built.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include "updater/base/CoreOperations.h"
#include "updater/base/SingleInstance.h"
#include "updater/state/DiskSpace.h"
#include "updater/state/IgnoreList.h"
#include "updater/state/QueloProductProxy.h"
#include "updater/state/UpdateHistory.h"
#include "updater/state/UpdateParam.h"
#include "updater/base/UpdateStatus.h"
#include "updater/base/WorkerParams.h"
#include "updater/state/UpdateObserver.h"
#include "updater/state/WorkerPorts.h"

namespace quelo {

// Why AdjustPatchMode chose full packages (0: it did not).
enum PatchModeReason : unsigned int {
    PMR_None = 0,
    PMR_DiffFailedBefore = 1, // the history holds a 310 failure
    PMR_NoUsablePatch = 2,    // the version offers no complete diff package
    PMR_SameFolder = 3,       // the new version would go into the running version's folder
};

// The facts about an offered version that decide the patch mode.
struct PatchOffer {
    std::wstring patchName;     // Name of the version's diff package
    std::wstring patchLocation; // its FileUrl
    std::wstring patchMd5;      // its PackMD5
    std::wstring dir;           // the folder name the version installs into
};

class CUpdateChecker;
class CDownloader;
class DownloadObserver;

// The system version PrepareInstall reads to decide on elevation.
struct OsVersion {
    DWORD major = 0;
    DWORD minor = 0;
    std::wstring servicePack;
};

// Starts a program through the shell; the shell's result (above 32 on success).
using ShellStarter =
    std::function<INT_PTR(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters)>;

// Ends the product's processes that run from a folder (the controller's process control).
using ProductCloser = std::function<void(const std::wstring& folder)>;

class CUpdateCore : public CoreOperations, public CoreCheckEvents, public CoreDownloadEvents, public CoreInstallEvents {
public:
    // programFolder names the events M1 and M2 (see SingleInstance); empty means the folder
    // of this process's program.
    explicit CUpdateCore(std::wstring programFolder = std::wstring());
    ~CUpdateCore();
    CUpdateCore(const CUpdateCore&) = delete;
    CUpdateCore& operator=(const CUpdateCore&) = delete;

    // --- Workers --------------------------------------------------------------------------

    // The makers of the workers (the program's default: defaultWorkerFactory()).
    void setWorkerFactory(WorkerFactory factory) { m_factory = std::move(factory); }
    // The controller; every notification is passed on to it.
    void setObserver(UpdateObserver* observer) { m_observer = observer; }

    bool StartCheck(bool async);
    void CancelCheck() override;
    bool StartDownload() override;
    void CancelDownload() override;
    void PauseDownload() override;
    void ResumeDownload() override;
    bool StartInstall();
    void StopInstall() override;
    // The reminder's answer: 1001 update now, 1002 later, 1003 later and not for this version.
    void ReportUserChoice(int kind);
    // The dialogs pass the reminder's answer on through the operations interface.
    void UserChoiceReport(int kind) override { ReportUserChoice(kind); }

    // The version checker and downloader behind the program's workers (default: the process's
    // instances; tests give their own).
    void setChecker(CUpdateChecker* checker);
    void setDownloader(CDownloader* downloader);
    // Also told of the download's notifications, after the core took them in.
    void setDownloadListener(DownloadObserver* listener) { m_downloadListener = listener; }

    // Creates the installer when missing and initialises it with the install record; with
    // needInstall, whether a complete download for the running version waits, else true.
    bool InitInstaller(bool needInstall);
    // Null until created (InitInstaller, StartCheck, StartDownload create them).
    CheckerPort* checker() { return m_checker.get(); }
    InstallerPort* installer() { return m_installer.get(); }
    CheckerPort* ensureChecker();
    // The download state's Silence (0 when there is no installer).
    int GetSilence();
    // The download state's ver, targetVer, Path and optional.
    bool GetVersionInfo(DownloadedVersion& out);
    // The download state's RID and SID.
    void GetRequestIds(std::wstring& rid, std::wstring& sid);
    // The installer's new version folder; empty when there is no installer.
    std::wstring GetNewVersionPath();
    // Stops and destroys the workers (the controller detaches first).
    void releaseWorkers();

    // --- Reports ---------------------------------------------------------------------------

    // The result report: at most one per process, none for 100 and 202.
    void sendReport(int success);
    void ReportRoutineTime(const std::wstring& label);
    // Takes the routine's start tick and returns it.
    DWORD startRoutine(const std::wstring& label);
    void endRoutine(const std::wstring& label);
    // Tick count of a routine's start and end (0 when not taken).
    DWORD routineStart(const std::wstring& label) const;
    DWORD routineEnd(const std::wstring& label) const;
    // Waits for the experience report in flight (true when none is).
    bool waitExperienceReport(DWORD timeoutMs);
    // The result report is claimed once per process; tests that send several free it again.
    static void resetReportClaim() { ::InterlockedExchange(&s_reportFlag, 0); }

    // --- Hand-over to the install run ------------------------------------------------------

    // Closes the product, copies this program into a new start folder below the data folder
    // and starts the copy with the install syntax; waits up to 3000 ms for its start signal.
    bool PrepareInstall(DWORD* error, bool bManual, bool bTimer, bool bFirst);
    // Starts moduleFolder + "quelolauncher.exe" with "-forcevantalk" and/or "-integrated".
    void LaunchUpdate(bool force, bool integrated, const std::wstring& moduleFolder);
    // The install syntax PrepareInstall starts the copy with.
    std::wstring installParameters(bool bManual, bool bTimer, bool bFirst) const;
    // The elevation rule: Vista and later always; older systems for a forced update whose
    // new version folder cannot be written.
    bool needsElevation(const OsVersion& os);
    // Seams for systems the tests cannot be on (Wine has no UAC and reports one version).
    void setOsVersionQuery(std::function<OsVersion()> query) { m_osVersion = std::move(query); }
    void setShellStarter(ShellStarter starter) { m_shell = std::move(starter); }
    // The program PrepareInstall copies (default: this process's program).
    void setProgramFile(const std::wstring& path) { m_programFile = path; }
    void setStartSignalWaitMs(DWORD ms) { m_startWaitMs = ms; }
    // How PrepareInstall closes the product (set by the controller).
    void setProductCloser(ProductCloser closer) { m_closeProduct = std::move(closer); }
    // How the installer ends the programs running from the folders it changes (set by the
    // controller; handed to the installer in its record).
    void setProcessCloser(ProcessCloser closer) { m_closeProcesses = std::move(closer); }

    // --- Worker notifications (on the workers' threads) ------------------------------------

    void onCheckResult(const OfferedVersion* version) override;
    void onCheckError(unsigned int code) override;
    void onCheckProgress(int step, int total) override;
    void onDownloadFinished(bool fresh) override;
    void onDownloadProgress(int current, int total) override;
    void onDownloadError(unsigned int code) override;
    void onVersionNote(const std::wstring& text) override;
    void onInstalled() override;
    void onInstallProgress(int current, int total) override;
    void onInstallError(unsigned int code) override;

    // --- Parameters and product information ------------------------------------------------

    // Takes the parameters: trailing backslashes on the folders, the log moved into the data
    // folder, the ignore list loaded, the product module of the running version loaded.
    void SetParam(const UpdateParam& param);
    const UpdateParam& params() const { return m_param; }
    bool productInfoOk() const { return m_bProductInfoOk; }
    // The product's unique version, "00000000" when unavailable.
    const std::wstring& sv() const { return m_sv; }
    // The product identifier of the last check request.
    const std::wstring& pid() const { return m_pid; }
    const std::wstring& tv() const { return m_tv; }
    void setTargetVersion(const std::wstring& tv) { m_tv = tv; }

    // The worker records, as far as the core fills them. MakeCheckParams keeps its pid.
    CheckParams MakeCheckParams();
    InstallParams MakeInstallParams() const;
    DownloadParams MakeDownloadParams() const;

    // --- Single-instance signals -----------------------------------------------------------

    bool markSingleRun(const std::wstring& installRoot) { return m_events.markSingleRun(installRoot); }
    SingleInstance& events() { return m_events; }

    // --- Status ----------------------------------------------------------------------------

    // Stores a success code and logs it.
    void SetStatusCode(unsigned int code);
    // Stores a worker's failure code without a log line (its observer already logged).
    void setStatus(unsigned int code) { m_uStatusCode = code; }
    unsigned int GetStatusCode() const { return m_uStatusCode; }
    const std::wstring& detail() const { return m_strDetail; }
    void setDetail(const std::wstring& detail) { m_strDetail = detail; }
    bool hasNew() const { return m_bHasNew; }
    bool downloadOk() const { return m_bDownloadOk; }
    bool installOk() const { return m_bInstallOk; }
    void setInstallOk(bool value) { m_bInstallOk = value; }
    unsigned int updateState() const override { return m_uUpdateState; }
    void setUpdateState(unsigned int state) { m_uUpdateState = state; }

    // --- History and back-off --------------------------------------------------------------

    void LoadHistory();
    // Records a failure (result 0) with the current time and status code.
    void SaveHistory(int result);
    bool IsFailedRecently();
    const HistoryRecord& history() const { return m_history; }
    // Chooses the patch mode for an offered version; returns the reason.
    unsigned int AdjustPatchMode(const PatchOffer& offer);
    // Moves the clock the history decisions read (tests).
    void setClock(FileTimeClock clock) { m_clock = std::move(clock); }

    // --- Reminder and ignore list ----------------------------------------------------------

    void loadIgnoreFile();
    void saveIgnoreFile();
    // The updater started the product that was not running: remind again.
    void markRemin();
    // The user is being asked now: no reminder at the next timer check.
    void clearRemind();
    void addIgnored(const std::wstring& entry);
    // False in a forced update and in a manual check; otherwise whether the entry is listed.
    bool isIgnored(const std::wstring& entry) const;
    int Remain() const { return m_ignore.remain(); }
    const IgnoreList& ignoreList() const { return m_ignore; }

    // --- Environment checks and cleanup ----------------------------------------------------

    // True when the disks hold enough free space, or it cannot be measured.
    bool CheckDiskSize(std::uint64_t& dataFree, std::uint64_t& appFree);
    // CheckDiskSize; on failure status 400 and the failure detail.
    bool CheckEnvironment();
    // Drops the download state (deleted, or moved aside under a new name); true when gone.
    bool removeDownloadedVersion();
    // Starts the experience client of the running version with the failure detail.
    bool StartQueloUEC(const std::wstring& detail);
    // Gives each volume the free space tests need.
    void setFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }

private:
    bool _setDownloadParam();
    ReporterPort* reporter();
    std::wstring GenerateVerifyKey(std::wstring& pid, std::wstring& t);
    INT_PTR shellStart(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters);
    OsVersion osVersion();

    std::uint64_t now() const { return m_clock ? m_clock() : systemFileTimeNow(); }

    UpdateParam m_param;
    SingleInstance m_events;
    QueloProductProxy m_productProxy;
    IgnoreList m_ignore;
    HistoryRecord m_history;
    FileTimeClock m_clock;
    FreeSpaceQuery m_freeSpace;

    bool m_bHasNew = false;
    bool m_bDownloadOk = false;
    bool m_bInstallOk = false;
    bool m_bProductInfoOk = false;
    unsigned int m_uUpdateState = USt_Idle;
    unsigned int m_uStatusCode = US_None;
    std::wstring m_strDetail;
    std::wstring m_pid;
    std::wstring m_sv = L"00000000";
    std::wstring m_tv;

    // A report's user id and patch mode, from the parameters or the install record.
    void installerFields(unsigned int status, int& uid, unsigned int& um);
    std::wstring installerErrorText();

    WorkerFactory m_factory;
    UpdateObserver* m_observer = nullptr;
    std::unique_ptr<CheckerPort> m_checker;
    std::unique_ptr<DownloaderPort> m_downloader;
    std::unique_ptr<InstallerPort> m_installer;
    std::unique_ptr<ReporterPort> m_reporter;
    bool m_reporterTried = false;
    // Creation and use of the workers from two threads; once released, none is made again.
    std::recursive_mutex m_workerLock;
    bool m_workersReleased = false;
    static volatile LONG s_reportFlag;
    CUpdateChecker* m_realChecker = nullptr;
    CDownloader* m_realDownloader = nullptr;
    DownloadObserver* m_downloadListener = nullptr;
    mutable std::mutex m_routineLock;
    std::map<std::wstring, std::pair<DWORD, DWORD>> m_routines;
    std::function<OsVersion()> m_osVersion;
    ShellStarter m_shell;
    std::wstring m_programFile;
    DWORD m_startWaitMs = 3000;
    ProductCloser m_closeProduct;
    ProcessCloser m_closeProcesses;
};

} // namespace quelo
