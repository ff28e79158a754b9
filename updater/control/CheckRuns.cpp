// The controller's check runs: the normal update (a complete download waiting, a timer or
// manual check, or only starting the product), the forced update and the low-version path,
// and the notifications the core passes on from its workers.
#include "CUpdateCtrl.h"
#include "common/Handle.h"
#include "common/Format.h"
#include "updater/base/NamedEvents.h"
#include "updater/control/ProcessControl.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

// Decides what a check run does and carries it out. _doNormalUpdate first looks for a finished
// download and offers or installs it; failing that, it asks the server through
// _processForUnForced. The forced and low-version paths share the same helpers for checking,
// downloading and preparing the install. The core answers through the observer methods at the end,
// which pass results to the UI and also steer the run: bAutoDownload tells ShowCheckRlt whether to
// start the download, and m_hDownloadWait lets OnDownloadFinished release _waitDownload. Both must
// therefore be set before the core is started.
bool CUpdateCtrl::isProductRunning() const
{
    return FindProcessByPath(kProductProgram, szModulePath) != 0;
}

void CUpdateCtrl::_doNormalUpdate()
{
    WriteLog(L"CUpdateCtrl::_doNormalUpdate.\n");
    if (m_cmdLine.isManualCheck() && m_core.events().isDownloadRunning()) {
        WriteLog(L"CUpdateCtrl::_doNormalUpdate, another quelolauncher.exe is downloading.");
        m_ui->OnCheckResult(false);
        m_ui->ShowCheckDialog();
        return;
    }
    if (!m_core.productInfoOk()) {
        WriteLog(L"CUpdateCtrl::_doNormalUpdate, queloversion.dll initialize fail.");
        if (m_cmdLine.isTimerCheck()) return;
        LowVersionUpdate();
        return;
    }

    _doNormalUpdateSteps();
    // The product launcher ended after handing its start over ("-quelo"): a run that neither
    // installs nor started the product (no new version, a download made for a later install,
    // an install that was not prepared) would leave the user without it.
    if (!m_cmdLine.bCheck && !m_handedOver && !m_productStarted) {
        WriteLog(L"CUpdateCtrl::_doNormalUpdate, no install handed over, start the product.");
        _startQuelo();
    }
}

void CUpdateCtrl::_doNormalUpdateSteps()
{
    const unsigned int status = CheckDowloadedPackage();
    switch (status) {
    case IP_Install: {
        const int silence = m_core.GetSilence();
        if (!m_cmdLine.bCheck && silence != 0 && isProductRunning()) {
            _startQuelo();
            return;
        }
        if (CheckForContinue(silence)) {
            const bool ok =
                m_core.PrepareInstall(nullptr, m_cmdLine.isManualCheck(), m_cmdLine.isTimerCheck(), m_cmdLine.bFirst);
            WriteLog(ok ? L"CUpdateCtrl::_doNormalUpdate, PrepareInstall OK.\n"
                        : L"CUpdateCtrl::_doNormalUpdate, PrepareInstall fail.\n");
            m_handedOver = ok;
        }
        return;
    }
    case IP_Withdrawn:
        if (m_cmdLine.bCheck)
            _processForUnForced();
        else
            _startQuelo();
        return;
    case IP_NotNow:
        if (!m_cmdLine.bCheck) _startQuelo();
        return;
    default:
        _processForUnForced();
        return;
    }
}

// Asks whether the finished download may still be installed. IP_NoDownload stays when
// InitInstaller finds nothing usable. IP_Withdrawn is returned only once the download has been
// removed, so callers need not delete it; if the removal fails the result is IP_Install.
unsigned int CUpdateCtrl::CheckDowloadedPackage()
{
    unsigned int status = IP_NoDownload;
    if (m_core.InitInstaller(true)) {
        const CheckParams params = m_core.MakeCheckParams();
        std::wstring rid, sid;
        m_core.GetRequestIds(rid, sid);
        DownloadedVersion v;
        m_core.GetVersionInfo(v);
        m_core.setTargetVersion(v.targetVer);
        CheckerPort* checker = m_core.ensureChecker();
        // Without a checker nobody can be asked; like an unreachable server, that allows it.
        status = checker ? checker->checkForInstall(params, v.targetVer, rid, sid) : IP_Install;
        if (status == IP_Withdrawn && !m_core.removeDownloadedVersion()) status = IP_Install;
    }
    WriteLog(L"CUpdateCtrl::CheckDowloadedPackage, uStatus=%d", static_cast<int>(status));
    return status;
}

// Decides whether a finished download is installed now, with the mode from GetSilence. An ignored
// version is refused first, even for a manual check. Then a plain start installs unasked unless
// the mode is 0, and a manual check asks whatever the mode. Other checks ask only when a reminder
// is due and the mode is not 1: with mode 2 a plain start installs silently, but a timer check
// prompts.
bool CUpdateCtrl::CheckForContinue(int uNotifyMode)
{
    WriteLog(L"CUpdateCtrl::CheckForContinue, uNotifyMode=%d", uNotifyMode);
    DownloadedVersion v;
    m_core.GetVersionInfo(v);
    if (m_core.isIgnored(v.path)) {
        WriteLog(L"CUpdateCtrl::CheckForContinue, In ignored list");
        return false;
    }
    if (!m_cmdLine.bCheck) return uNotifyMode != 0 ? true : PromptForUpdate(v.ver, v.path);
    if (m_cmdLine.isManualCheck()) return PromptForUpdate(v.ver, v.path);
    if (m_core.Remain() == 0) {
        WriteLog(L"CUpdateCtrl::CheckForContinue, Not need to remind");
        return false;
    }
    if (uNotifyMode == 1) {
        WriteLog(L"CUpdateCtrl::CheckForContinue, silence mode when timer check");
        return false;
    }
    return PromptForUpdate(v.ver, v.path);
}

// The caller passes the version's path as `version`. The same string must go to addIgnored here
// and to isIgnored in CheckForContinue, or an ignored version would be offered again.
bool CUpdateCtrl::PromptForUpdate(const std::wstring& message, const std::wstring& version)
{
    WriteLog(L"CUpdateCtrl::PromptForUpdate, strHitMsg=%s, strVersion=%s, bShowOption=%d", message.c_str(),
             version.c_str(), 0);
    // Cleared before the dialog opens, so the reminder counts as used whatever the answer is.
    m_core.clearRemind();
    int option = 0;
    const int r = m_ui->ShowVersionReminder(message, option, m_cmdLine.isTimerCheck(), m_cmdLine.bCheck);
    // 2 is IDCANCEL, and only then does the ignore option count; any other result accepts the
    // update.
    if (r == 2) {
        if (option) m_core.addIgnored(version);
        return false;
    }
    return true;
}

void CUpdateCtrl::_processForUnForced()
{
    WriteLog(L"CUpdateCtrl::_processForUnForced");
    if (m_cmdLine.isManualCheck()) {
        _processForAsyncUpdate(false);
        return;
    }
    // A failed local check stops the update but not the product, which a plain start still
    // launches.
    if (!CheckLocalScence()) {
        if (!m_cmdLine.bCheck) _startQuelo();
        return;
    }
    // ShowCheckRlt reads this during the check. Left true, it would start the download itself, and
    // _waitDownload would then start it a second time.
    bAutoDownload = false;
    m_core.StartCheck(false);
    // A download made here is installed by a later run, which finds it complete.
    if (m_core.hasNew()) _waitDownload();
}

// Gate for checks without a dialog. The history must be loaded before IsFailedRecently can judge
// it. A recent failure ends quietly, whereas an unsuitable environment is saved as a failure and
// reported, so the next runs can back off.
bool CUpdateCtrl::CheckLocalScence()
{
    WriteLog(L"CUpdateCtrl::CheckLocalScence");
    m_core.LoadHistory();
    if (m_core.IsFailedRecently()) return false;
    if (m_core.CheckEnvironment()) return true;
    m_core.SaveHistory(0);
    m_core.sendReport(0);
    return false;
}

// Starts the check in the background, then shows a dialog that follows it through the observer
// methods. Installation is prepared only when the dialog returns IDOK.
void CUpdateCtrl::_processForAsyncUpdate(bool autoDownload)
{
    WriteLog(L"CUpdateCtrl::_processForAsyncUpdate, bAutoDownload=%d", autoDownload ? 1 : 0);
    bAutoDownload = autoDownload;
    m_core.StartCheck(true);
    WriteLog(L"CUpdateCtrl::_processForAsyncUpdate show UI.\n");
    const int r = bAutoDownload ? m_ui->ShowDownloadDialog() : m_ui->ShowCheckDialog();
    if (r == IDOK) {
        WriteLog(L"CUpdateCtrl::_processForAsyncUpdate show UI return OK, prepare install.\n");
        _checkInstallValid();
    }
    WriteLog(L"CUpdateCtrl::_processForAsyncUpdate end.\n");
}

void CUpdateCtrl::_waitDownload()
{
    WriteLog(L"CUpdateCtrl::_waitDownload");
    const ScopedHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hDownloadWait.store(event.get());
    if (m_core.StartDownload()) ::WaitForSingleObject(event.get(), INFINITE);
    m_hDownloadWait.store(nullptr);
}

void CUpdateCtrl::_checkInstallValid()
{
    // _waitDownload returns no result, so success is read from the core here; a failed or
    // incomplete download ends quietly.
    if (!m_core.downloadOk() || !m_core.InitInstaller(true)) return;
    WriteLog(L"CUpdateCtrl::_checkInstallValid, prepare to install.\n");
    DWORD error = 0;
    if (!m_core.PrepareInstall(&error, m_cmdLine.isManualCheck(), m_cmdLine.isTimerCheck(), m_cmdLine.bFirst))
        WriteLog(L"CUpdateCtrl::DoForceUpdate, PrepareInstall fail: %d.\n", static_cast<int>(error));
}

void CUpdateCtrl::DoForceUpdate()
{
    WriteLog(L"CUpdateCtrl::DoForceUpdate start.\n");
    if (m_core.events().isDownloadRunning())
        WriteLog(L"CUpdateCtrl::_doForceUpdate, another quelolauncher.exe is downloading.");
    // Iconic runs show no dialog: check, download and install follow one another on this thread.
    if (m_cmdLine.bIconic) {
        m_core.StartCheck(false);
        WriteLog(L"CUpdateCtrl::DoForceUpdate, start download.\n");
        _waitDownload();
        WriteLog(L"CUpdateCtrl::DoForceUpdate, download finished.\n");
        _checkInstallValid();
        return;
    }
    WriteLog(L"CUpdateCtrl::DoForceUpdate, start download and show UI.\n");
    _processForAsyncUpdate(true);
    WriteLog(L"CUpdateCtrl::DoForceUpdate, download finished.\n");
}

void CUpdateCtrl::LowVersionUpdate()
{
    // Both flags must be set before _initParam, which turns them into the core's force flag and
    // full patch mode. Paths already filled in are kept.
    m_cmdLine.bForce = true;
    m_cmdLine.bIntegrated = true;
    _initParam();
    if (m_cmdLine.isManualCheck()) {
        WriteLog(L"The result of manual-check is low-version(lbs), need to update.\n");
        _processForAsyncUpdate(false);
        return;
    }
    WriteLog(L"The result of check-version is low-version(lbs), need to update.\n");
    if (m_ui->ShowLowVersionHint() != 1) {
        WriteLog(L"dlgLowVer.DoModal return.\n");
        return;
    }
    // Asks only while the product runs. Answer 1 leaves the loop even if it is still running, and
    // the next call closes it; any other answer tests again.
    while (isProductRunning() && m_ui->ShowRetryDialog() != 1) {}
    CloseProcessesByPath(kProductProgram, szModulePath, kProductWindowClass, kProductQuitMessage);
    WriteLog(L"CUpdateCtrl::_doNormalUpdate, Kill all process %s OK.\n", szModulePath.c_str());
    DoForceUpdate();
}

void CUpdateCtrl::_startQuelo()
{
    if (m_cmdLine.bCheck && !m_cmdLine.isInstallRun()) return;
    m_productStarted = true;
    if (!isProductRunning()) m_core.markRemin();
    const std::wstring program = szModulePath + kProductProgram;
    ::SetCurrentDirectoryW(szModulePath.c_str());
    const std::wstring parameters = m_cmdLine.bIconic ? FormatWide(256, L"-l %s %s", L"-iconic", L"-skipupdate")
                                                      : FormatWide(256, L"-l %s", L"-skipupdate");
    std::wstring commandLine = parameters; // CreateProcessW may write into it
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    ScopedProcessInfo pi;
    const BOOL ok = ::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &si, pi.receive());
    const DWORD error = ok ? 0 : ::GetLastError();
    WriteLog(L"CUpdateCtrl::_startQuelo, strQueloFile=%s, strParam=%s, bResult=%d, dwErrorCode=%d, dwProcessId=%d, "
             L"dwThreadId=%d",
             program.c_str(), parameters.c_str(), ok ? 1 : 0, static_cast<int>(error),
             static_cast<int>(pi.get().dwProcessId), static_cast<int>(pi.get().dwThreadId));
    pi.reset();
    m_core.events().closeEvents();
}

// --- UpdateObserver --------------------------------------------------------------------------

void CUpdateCtrl::OnCheckProgress(int step, int total)
{
    m_ui->OnCheckProgress(step, total);
}

void CUpdateCtrl::ShowCheckRlt(bool hasNew, const std::wstring& note)
{
    WriteLog(L"CUpdateCtrl::ShowCheckRlt, bHasNew=%d", hasNew ? 1 : 0);
    m_ui->OnCheckResult(hasNew, note);
    // Only the forced path with a dialog downloads without a further request.
    if (hasNew && bAutoDownload) {
        WriteLog(L"CUpdateCtrl::ShowCheckRlt, do auto download.\n");
        m_core.StartDownload();
    }
}

void CUpdateCtrl::OnCheckFailed(const std::wstring& detail)
{
    m_ui->OnCheckFailed(detail);
}

void CUpdateCtrl::OnDownloadProgress(int done, int total)
{
    m_ui->OnDownloadProgress(done, total);
}

void CUpdateCtrl::OnDownloadFinished(bool ok, unsigned int code)
{
    m_ui->OnDownloadResult(ok, code);
    // Null when no _waitDownload is in progress, as in runs with a dialog; then only the UI is
    // told.
    if (HANDLE event = m_hDownloadWait.load()) ::SetEvent(event);
}

void CUpdateCtrl::OnInstallProgress(int done, int total)
{
    m_ui->OnInstallProgress(done, total);
}

void CUpdateCtrl::OnVersionNote(const std::wstring& text)
{
    m_ui->SetNote(text);
}

} // namespace quelo
