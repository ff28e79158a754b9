// The update core: the object between the controller and the three workers (version checker,
// downloader, installer). It holds the update's parameters and folders, the product
// information of the running version, the named events, the status code, the history and
// the reminder state; the workers are attached as they are built.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include "updater/base/SingleInstance.h"
#include "updater/state/DiskSpace.h"
#include "updater/state/IgnoreList.h"
#include "updater/state/QueloProductProxy.h"
#include "updater/state/UpdateHistory.h"
#include "updater/state/UpdateParam.h"
#include "updater/base/UpdateStatus.h"
#include "updater/base/WorkerParams.h"
#include "updater/download/DownloadObserver.h"
#include "updater/report/CExperienceReport.h"

namespace quelo {

class CUpdateChecker;
class CDownloader;

// uUpdateState values.
enum UpdateState : unsigned int {
    USt_Idle = 0,
    USt_Checking = 1,
    USt_CheckEnded = 2,
    USt_Downloading = 3,
    USt_DownloadEnded = 4,
    USt_Installing = 5,
    USt_InstallEnded = 6,
};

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

class CUpdateCore {
public:
    // programFolder names the events M1 and M2 (see SingleInstance); empty means the folder
    // of this process's program.
    explicit CUpdateCore(std::wstring programFolder = std::wstring());
    ~CUpdateCore();
    CUpdateCore(const CUpdateCore&) = delete;
    CUpdateCore& operator=(const CUpdateCore&) = delete;

    // --- Parameters and product information ------------------------------------------------

    // Takes the parameters: trailing backslashes on the folders, the log moved into the data
    // folder, the ignore list loaded, the product module of the running version loaded.
    void SetParam(const UpdateParam& param);
    const UpdateParam& params() const { return m_param; }
    bool productInfoOk() const { return m_bProductInfoOk; }
    QueloProductProxy& productProxy() { return m_productProxy; }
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
    void setHasNew(bool value) { m_bHasNew = value; }
    bool downloadOk() const { return m_bDownloadOk; }
    void setDownloadOk(bool value) { m_bDownloadOk = value; }
    bool installOk() const { return m_bInstallOk; }
    void setInstallOk(bool value) { m_bInstallOk = value; }
    unsigned int updateState() const { return m_uUpdateState; }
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

    // --- Download ----------------------------------------------------------------------------

    // Starts the download of the checked version on the downloader's thread. False when another
    // process (or this one) already downloads for this program folder (M2), when a download
    // runs, or when there is nothing to download (no version, no hosts).
    bool StartDownload();
    // The downloader's Resume then Cancel / Pause / Resume; nothing when there is no downloader.
    void CancelDownload();
    void PauseDownload();
    void ResumeDownload();
    // Fills the download record from the checker's answer and Inits the downloader.
    bool _setDownloadParam();
    // Receives the core's download notifications after the core has acted on them (the
    // controller's part).
    void setDownloadListener(DownloadObserver* listener) { m_downloadListener = listener; }

    // The workers the core drives; the process's singletons unless set (tests set their own).
    void setChecker(CUpdateChecker* checker) { m_checker = checker; }
    void setDownloader(CDownloader* downloader) { m_downloader = downloader; }
    CUpdateChecker& checker();
    CDownloader& downloader();
    bool hasDownloader() const { return m_downloader != nullptr; }

    // --- Reports -------------------------------------------------------------------------

    // Sends the result report (at most one per process; 100 and 202 send nothing but spend it).
    void sendReport(int success);
    // Sends the duration of a silent routine ("download", "install") as an experience report.
    void ReportRoutineTime(const std::wstring& label);
    // Reports the user's answer to the new-version reminder (1001, 1002, 1003).
    void ReportUserChoice(int kind);
    // Routine timers: tick counts taken at start and end, per label.
    DWORD startRoutine(const std::wstring& label);
    void endRoutine(const std::wstring& label);
    // The verify key of a report: pid, t and n for the current time.
    void GenerateVerifyKey(std::wstring& pid, std::wstring& t, std::wstring& n) const;
    // Waits for the experience report in flight (up to timeoutMs); true when none is left.
    bool waitExperienceReport(DWORD timeoutMs) { return m_experience.wait(timeoutMs); }
    // Gives the process's result report back (tests only: each test is a fresh "process").
    static void resetReportClaim();

private:
    // The core's own download observer: acts, then tells the listener.
    class DownloadSink : public DownloadObserver {
    public:
        explicit DownloadSink(CUpdateCore& core) : core_(core) {}
        void OnFinished(bool fresh) override;
        void OnProgress(int current, int total) override;
        void OnError(unsigned int status) override;

    private:
        CUpdateCore& core_;
    };
    void startExperienceReport(const ExperienceRecord& record);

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

    CUpdateChecker* m_checker = nullptr;
    CDownloader* m_downloader = nullptr;
    DownloadSink m_downloadSink{*this};
    DownloadObserver* m_downloadListener = nullptr;
    std::map<std::wstring, std::pair<DWORD, DWORD>> m_routines; // label: start and end tick
    CExperienceReport m_experience;
};

} // namespace quelo
