// The core's start of the three workers, their cancel/pause/resume/stop operations and the
// notifications that turn the workers' results into core state before the controller sees them.
#include "CUpdateCore.h"
#include "common/Format.h"
#include "updater/base/UpdateLog.h"
#include "updater/download/DownloadObserver.h"

namespace quelo {

// Makes the checker on first need. Returns null when no factory is set or it yields nothing, and
// also after releaseWorkers, whose flag keeps a late call from creating a new worker.
CheckerPort* CUpdateCore::ensureChecker()
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (!m_checker && m_factory.makeChecker && !m_workersReleased) m_checker = m_factory.makeChecker(*this);
    return m_checker.get();
}

// A check already running counts as a successful start, and its parameters are left alone.
bool CUpdateCore::StartCheck(bool async)
{
    WriteLog(L"CUpdateCore::StartCheck, bAsyn=%d", async ? 1 : 0);
    if (m_uUpdateState == USt_Checking) {
        WriteLog(L"CUpdateCore::StartCheck, is checking now.");
        return true;
    }
    CheckerPort* checker = ensureChecker();
    // Cleared before the null test, so that a start that fails does not show the result of an
    // earlier check.
    m_bHasNew = false;
    m_uStatusCode = US_None;
    if (!checker) return false;
    const CheckParams params = MakeCheckParams();
    // Set before the call, because the result notification may arrive before it returns and its
    // ended state must stand.
    m_uUpdateState = USt_Checking;
    return checker->CheckNewVersion(params, async);
}

void CUpdateCore::CancelCheck()
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (m_checker) m_checker->Cancel();
}

// Needs a checker that has found a version. The downloader is made here on first use and receives
// that checker, so the checker must outlive it.
bool CUpdateCore::_setDownloadParam()
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    CheckerPort* checker = ensureChecker();
    if (!checker || !checker->hasVersion()) return false;
    if (!m_downloader && m_factory.makeDownloader && !m_workersReleased)
        m_downloader = m_factory.makeDownloader(*this, checker);
    if (!m_downloader) return false;
    DownloadParams p = MakeDownloadParams();
    p.tv = checker->firstUniVer();
    p.SID = m_checker->GetSerialID();
    p.RID = m_checker->GetRequestID();
    p.downloadHosts = m_checker->GetDownloadHosts();
    // Without hosts Init is not called and m_tv keeps its value, though the downloader object may
    // already exist.
    if (p.downloadHosts.empty()) {
        WriteLog(L"CUpdateCore::_setDownloadParam, DownloadDomain is NULL");
        return false;
    }
    m_tv = p.tv;
    m_downloader->Init(p);
    return true;
}

// Gates in order: the download event, the state, then the parameters. A false result covers both a
// refusal and a failure, and a download already running counts as a refusal.
bool CUpdateCore::StartDownload()
{
    startRoutine(L"download");
    WriteLog(L"CUpdateCore::StartDownload, tick=[%s, %d]", L"download", static_cast<int>(routineStart(L"download")));
    if (!m_events.CreateDownloadEvent()) {
        WriteLog(L"CUpdateCore::StartDownload, M2 is exist.");
        return false;
    }
    if (m_uUpdateState == USt_Downloading) {
        WriteLog(L"CUpdateCore::StartDownload, downloading is in progress.");
        return false;
    }
    m_bDownloadOk = false;
    m_uStatusCode = US_None;
    if (!_setDownloadParam()) return false;
    // The state moves before the thread runs, so that a quick result is not overwritten.
    m_uUpdateState = USt_Downloading;
    if (!m_downloader->Start()) {
        // Leaving the downloading state here lets a later call try again instead of being refused
        // as in progress.
        m_uUpdateState = USt_DownloadEnded;
        return false;
    }
    return true;
}

void CUpdateCore::CancelDownload()
{
    if (!m_downloader) return;
    // A paused worker is set going again first, so that it can act on the cancel.
    m_downloader->Resume();
    m_downloader->Cancel();
}

void CUpdateCore::PauseDownload()
{
    if (m_downloader) m_downloader->Pause();
}

void CUpdateCore::ResumeDownload()
{
    if (m_downloader) m_downloader->Resume();
}

// The installer is made once but gets fresh parameters on each call. With needInstall the result
// tells whether there is something to install; without it, only whether an installer is available.
bool CUpdateCore::InitInstaller(bool needInstall)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (!m_installer && m_factory.makeInstaller && !m_workersReleased) m_installer = m_factory.makeInstaller(*this);
    if (!m_installer) return false;
    m_installer->Init(MakeInstallParams());
    return needInstall ? m_installer->NeedInstall() : true;
}

int CUpdateCore::GetSilence()
{
    // InitInstaller takes the same lock again, which works because the mutex is recursive; holding
    // it here keeps the installer alive until the value is read.
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (!InitInstaller(false)) return 0;
    return m_installer->GetSilence();
}

bool CUpdateCore::GetVersionInfo(DownloadedVersion& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    // Reset first, so a caller that ignores a false result sees default values rather than old
    // ones.
    out = DownloadedVersion{};
    if (!InitInstaller(false)) return false;
    return m_installer->GetVersionInfo(out);
}

void CUpdateCore::GetRequestIds(std::wstring& rid, std::wstring& sid)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    // Both ids are emptied first, so no installer means two empty strings.
    rid.clear();
    sid.clear();
    if (InitInstaller(false)) m_installer->GetRequestIds(rid, sid);
}

std::wstring CUpdateCore::GetNewVersionPath()
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    // Unlike the getters above, this does not create an installer, so the path is empty until one
    // exists.
    return m_installer ? m_installer->GetNewVersionPath() : std::wstring();
}

bool CUpdateCore::StartInstall()
{
    startRoutine(L"install");
    WriteLog(L"CUpdateCore::StartInstall, tick=[%s, %d]", L"install", static_cast<int>(routineStart(L"install")));
    // A running install counts as success here, whereas StartDownload refuses a second start.
    if (m_uUpdateState == USt_Installing) {
        WriteLog(L"CUpdateCore::StartInstall, install already in progress.");
        return true;
    }
    m_bInstallOk = false;
    m_uStatusCode = US_None;
    // Also false when the installer finds nothing to install, in which case the state does not
    // change.
    if (!InitInstaller(true)) return false;
    // The running version's folder must not be held while the installer works beside it.
    m_productProxy.release();
    DownloadedVersion v;
    m_installer->GetVersionInfo(v);
    // Set before the thread starts, since an early failure report already carries m_tv.
    m_tv = v.targetVer;
    // Moves before Start for the same reason as in a download: a quick end must not be
    // overwritten.
    m_uUpdateState = USt_Installing;
    if (!m_installer->Start()) {
        m_uUpdateState = USt_InstallEnded;
        return false;
    }
    return true;
}

void CUpdateCore::StopInstall()
{
    if (m_installer) m_installer->Stop();
}

// Takes the workers out of the core under the lock but destroys them outside it. Their threads
// lock m_workerLock in the notifications, so waiting for them while holding it would deadlock.
void CUpdateCore::releaseWorkers()
{
    // Each adapter's destruction cancels its worker and waits for the thread, so no
    // notification arrives after this.
    std::unique_ptr<CheckerPort> checker;
    std::unique_ptr<DownloaderPort> downloader;
    std::unique_ptr<InstallerPort> installer;
    std::unique_ptr<ReporterPort> reporter;
    {
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        // Set under the same lock that the creating methods hold, so none of them can make a new
        // worker once the old ones are taken.
        m_workersReleased = true;
        checker = std::move(m_checker);
        downloader = std::move(m_downloader);
        installer = std::move(m_installer);
    }
    // The downloader goes before the checker because it was created with a pointer to it.
    downloader.reset();
    checker.reset();
    installer.reset();
    reporter = std::move(m_reporter); // the experience report in flight ends last
}

// --- Notifications ---------------------------------------------------------------------------

void CUpdateCore::onCheckResult(const OfferedVersion* version)
{
    // A null version means the check worked and found nothing new.
    m_uUpdateState = USt_CheckEnded;
    if (version) {
        PatchOffer offer;
        offer.patchName = version->patchName;
        offer.patchLocation = version->patchLocation;
        offer.patchMd5 = version->patchMd5;
        offer.dir = version->dir;
        // Runs before the observer is told, so the controller already sees the final patch mode
        // when it reacts.
        AdjustPatchMode(offer);
        m_tv = version->uniVer;
        m_bHasNew = true;
        if (m_observer) m_observer->ShowCheckRlt(true, version->note);
    } else {
        m_bHasNew = false;
        if (m_observer) m_observer->ShowCheckRlt(false, std::wstring());
    }
}

void CUpdateCore::onCheckError(unsigned int code)
{
    m_bHasNew = false;
    m_uUpdateState = USt_CheckEnded;
    m_uStatusCode = code;
    bool canceled = false;
    {
        // Covers only the reads from the checker; the observer is called after the lock is
        // released.
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        m_strDetail = m_checker ? m_checker->GetErrorText() : std::wstring();
        canceled = m_checker && m_checker->IsCanceled();
    }
    if (m_observer) m_observer->OnCheckFailed(m_strDetail);
    // sendReport reads m_uStatusCode and m_strDetail, so both are set above. A canceled check
    // leaves the process's one report unused.
    if (!canceled) sendReport(0);
}

void CUpdateCore::onCheckProgress(int step, int total)
{
    if (m_observer) m_observer->OnCheckProgress(step, total);
}

// Rebuilds the checker and downloader factories around the given object but keeps installer and
// reporter factories that are already set. Dropping m_checker makes the next ensureChecker use the
// new factory.
void CUpdateCore::setChecker(CUpdateChecker* checker)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_realChecker = checker;
    const WorkerFactory f = workerFactoryFor(m_realChecker, m_realDownloader);
    m_factory.makeChecker = f.makeChecker;
    m_factory.makeDownloader = f.makeDownloader;
    if (!m_factory.makeInstaller) m_factory.makeInstaller = f.makeInstaller;
    if (!m_factory.makeReporter) m_factory.makeReporter = f.makeReporter;
    m_checker.reset();
}

void CUpdateCore::setDownloader(CDownloader* downloader)
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    m_realDownloader = downloader;
    // Run after m_realDownloader is stored, so the rebuilt factories pick it up. It also drops the
    // current checker, and it takes the lock a second time.
    setChecker(m_realChecker);
    m_downloader.reset();
}

void CUpdateCore::onDownloadFinished(bool fresh)
{
    m_uUpdateState = USt_DownloadEnded;
    m_bDownloadOk = true;
    if (m_downloadListener) m_downloadListener->OnFinished(fresh);
    // The routine ends before the controller may let the main thread go on and end the run.
    endRoutine(L"download");
    // A download that was not fresh is still announced as finished, but sends no timing and no
    // result report.
    if (fresh) {
        // The status has to be in place before the two calls below, which both read it.
        SetStatusCode(US_DownloadOk);
        ReportRoutineTime(L"download");
        sendReport(1);
    }
    if (m_observer) m_observer->OnDownloadFinished(true, 0);
}

void CUpdateCore::onDownloadProgress(int current, int total)
{
    if (m_downloadListener) m_downloadListener->OnProgress(current, total);
    if (m_observer) m_observer->OnDownloadProgress(current, total);
}

void CUpdateCore::onDownloadError(unsigned int code)
{
    m_uUpdateState = USt_DownloadEnded;
    m_bDownloadOk = false;
    m_uStatusCode = code;
    bool canceled = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        // The text is copied under the lock, as releaseWorkers may take the downloader away at the
        // same time.
        m_strDetail = m_downloader ? m_downloader->GetErrorText() : std::wstring();
        canceled = m_downloader && m_downloader->IsCanceled();
    }
    if (m_downloadListener) m_downloadListener->OnError(code);
    if (!canceled) sendReport(0);
    // Told last, after the report, because the controller may end the run on this call.
    if (m_observer) m_observer->OnDownloadFinished(false, code);
}

void CUpdateCore::onVersionNote(const std::wstring& text)
{
    if (m_observer) m_observer->OnVersionNote(text);
}

// Gives an empty text when the installer is already gone, so notifications can call it during a
// release.
std::wstring CUpdateCore::installerErrorText()
{
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    return m_installer ? m_installer->GetErrorText() : std::wstring();
}

// Records the success and the end tick but sends no report itself; m_uStatusCode stays as it was.
void CUpdateCore::onInstalled()
{
    m_bInstallOk = true;
    m_uUpdateState = USt_InstallEnded;
    m_strDetail = installerErrorText();
    endRoutine(L"install");
    if (m_observer) m_observer->ShowInstallRlt(true, 0);
}

void CUpdateCore::onInstallProgress(int current, int total)
{
    if (m_observer) m_observer->OnInstallProgress(current, total);
}

void CUpdateCore::onInstallError(unsigned int code)
{
    m_bInstallOk = false;
    m_uUpdateState = USt_InstallEnded;
    m_uStatusCode = code;
    // SaveHistory stores m_uStatusCode, so the code is assigned first. Result 0 with this status
    // is the record AdjustPatchMode looks for, which turns the next offer into a full package.
    if (code == US_PatchApplyFail) SaveHistory(0);
    // Must precede sendReport, which sends this text as the detail.
    m_strDetail = installerErrorText();
    sendReport(0);
    if (m_observer) m_observer->ShowInstallRlt(false, code);
}

} // namespace quelo
