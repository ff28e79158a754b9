// The core's part of the download: starting it under M2 and acting on its notifications.
#include "CUpdateCore.h"
#include "updater/check/CUpdateChecker.h"
#include "updater/base/UpdateLog.h"
#include "updater/download/CDownloader.h"

namespace quelo {

// The shared instance is looked up on first use and the pointer is kept; a pointer that is already
// set wins.
CUpdateChecker& CUpdateCore::checker()
{
    if (!m_checker) m_checker = &CUpdateChecker::instance();
    return *m_checker;
}

// Cancel, pause and resume test m_downloader itself instead of calling this, so they do nothing
// until a download has been prepared.
CDownloader& CUpdateCore::downloader()
{
    if (!m_downloader) m_downloader = &CDownloader::instance();
    return *m_downloader;
}

// Fills the parameters from the first entry of the checker's version list. With an empty list or
// no hosts it returns false before m_tv changes or Init is called.
bool CUpdateCore::_setDownloadParam()
{
    CUpdateChecker& c = checker();
    if (c.GetVersionList().empty()) return false;
    DownloadParams p = MakeDownloadParams();
    p.observer = &m_downloadSink;
    p.version = c.GetVersionList().front();
    p.tv = p.version.uniVer;
    p.SID = c.GetSerialID();
    p.RID = c.GetRequestID();
    p.downloadHosts = c.GetDownloadHosts();
    if (p.downloadHosts.empty()) {
        WriteLog(L"CUpdateCore::_setDownloadParam, DownloadDomain is NULL");
        return false;
    }
    m_tv = p.tv;
    downloader().Init(p);
    return true;
}

bool CUpdateCore::StartDownload()
{
    const DWORD tick = startRoutine(L"download");
    WriteLog(L"CUpdateCore::StartDownload, tick=[%s, %d]", L"download", static_cast<int>(tick));
    if (!m_events.CreateDownloadEvent()) {
        WriteLog(L"CUpdateCore::StartDownload, M2 is exist.");
        return false;
    }
    if (m_uUpdateState == USt_Downloading) {
        WriteLog(L"CUpdateCore::StartDownload, downloading is in progress.");
        return false;
    }
    // The last run's result is cleared first, so a failure to prepare does not leave an old status
    // behind.
    m_bDownloadOk = false;
    m_uStatusCode = US_None;
    if (!_setDownloadParam()) return false;
    // The state moves before the thread runs: a download that ends at once (everything
    // present) must not have its "ended" state overwritten afterwards.
    m_uUpdateState = USt_Downloading;
    if (!downloader().Start()) {
        // Without this step back the state would stay at downloading and each later start would be
        // refused as in progress.
        m_uUpdateState = USt_DownloadEnded;
        return false;
    }
    return true;
}

void CUpdateCore::CancelDownload()
{
    if (!m_downloader) return;
    // Resume comes first so that a paused download is running again when the cancel reaches it.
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

void CUpdateCore::DownloadSink::OnFinished(bool fresh)
{
    CUpdateCore& c = core_;
    c.m_uUpdateState = USt_DownloadEnded;
    c.m_bDownloadOk = true;
    if (c.m_downloadListener) c.m_downloadListener->OnFinished(fresh);
    // The end tick must be set before ReportRoutineTime, which drops a routine without one.
    c.endRoutine(L"download");
    if (fresh) {
        // Both reports below read m_uStatusCode, so it is set first. A download that was not fresh
        // sends neither.
        c.SetStatusCode(US_DownloadOk);
        c.ReportRoutineTime(L"download");
        c.sendReport(1);
    }
}

void CUpdateCore::DownloadSink::OnProgress(int current, int total)
{
    if (core_.m_downloadListener) core_.m_downloadListener->OnProgress(current, total);
}

void CUpdateCore::DownloadSink::OnError(unsigned int status)
{
    CUpdateCore& c = core_;
    c.m_uUpdateState = USt_DownloadEnded;
    c.m_bDownloadOk = false;
    c.m_uStatusCode = status;
    c.m_strDetail = c.downloader().GetErrorText();
    if (c.m_downloadListener) c.m_downloadListener->OnError(status);
    // A canceled download sends nothing and so leaves the process's single report unclaimed.
    if (!c.downloader().IsCanceled()) c.sendReport(0);
}

} // namespace quelo
