#include "CUpdateCtrl.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"
#include "updater/control/ProcessControl.h"

namespace quelo {

namespace {

void closeProduct(const std::wstring& folder)
{
    CloseProcessesByPath(kProductProgram, folder, kProductWindowClass, kProductQuitMessage);
}

void closeInstallerTargets(const std::wstring& name, const std::wstring& folder, const std::wstring& windowClass,
                           unsigned int message)
{
    CloseProcessesByPath(name, folder, windowClass, message);
}

} // namespace

CUpdateCtrl::CUpdateCtrl() : szModulePath(folderOf(modulePath()))
{
    attachCore();
}

void CUpdateCtrl::attachCore()
{
    m_core.setObserver(this);
    m_core.setWorkerFactory(defaultWorkerFactory());
    m_core.setProductCloser(&closeProduct);
    m_core.setProcessCloser(&closeInstallerTargets);
}

CUpdateCtrl::CUpdateCtrl(const std::wstring& programFolder)
    : szModulePath(withTrailingBackslash(programFolder)), m_core(withTrailingBackslash(programFolder))
{
    attachCore();
}

CUpdateCtrl::~CUpdateCtrl()
{
    // The workers' threads may still report; they end while everything they reach is alive.
    m_core.releaseWorkers();
    // Detached only after the workers are released, since until then they may still report to this
    // object.
    m_core.setObserver(nullptr);
}

void CUpdateCtrl::attachUI(std::unique_ptr<UserInterface> ui)
{
    m_ui = std::move(ui);
    if (m_ui) m_ui->SetCore(&m_core);
}

BOOL CUpdateCtrl::DoUpdate(HINSTANCE instance, const std::wstring& argumentText)
{
    WriteLog(L"-------UpdateService, [%s, %s %s]-------", kUpdaterVersion, kUpdaterBuildDate, kUpdaterBuildTime);

    attachUI(makeUpdateUI(instance));
    if (!m_ui || !m_ui->LoadIcons()) return FALSE;

    m_cmdLine.Parse(argumentText);
    WriteLog(L"CUpdateCtrl::DoUpdate, CmdLine=%s, StartProc=%d", m_cmdLine.strArgs.c_str(), m_cmdLine.StartProc);
    if (m_cmdLine.isInstallRun()) {
        WriteLog(L"CUpdateCtrl::DoUpdate, It is run from self.\n");
        m_ui->closeTestSeam();
        const std::wstring root = m_cmdLine.bFirst ? m_cmdLine.strBaseVersionPath
                                                   : parentFolder(withTrailingBackslash(m_cmdLine.strBaseVersionPath));
        m_utils.loadConfig(root.c_str());
        _doInstall();
        return TRUE;
    }

    WriteLog(L"CUpdateCtrl::DoUpdate, It is not run from self.\n");
    m_utils.loadConfig(szModulePath.c_str());
    m_cmdLine.bFirst = m_utils.legacyFlag();

    if (!m_core.markSingleRun(szModulePath)) {
        WriteLog(L"CUpdateCtrl::StartUpdate, Another updater is running.\n");
        return TRUE;
    }
    WriteLog(L"CUpdateCtrl::DoUpdate, M1 and M3 are not exist.\n");
    _initParam();
    if (m_cmdLine.bForce) {
        WriteLog(L"CUpdateCtrl::DoUpdate, Quelo run quelolauncher.exe to force update.\n");
        DoForceUpdate();
    } else {
        _doNormalUpdate();
    }
    return TRUE;
}

} // namespace quelo
