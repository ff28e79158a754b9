#include "CUpdateCtrl.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

CUpdateCtrl::CUpdateCtrl() : szModulePath(folderOf(modulePath())) {}

CUpdateCtrl::~CUpdateCtrl() = default;

BOOL CUpdateCtrl::DoUpdate(HINSTANCE instance, const std::wstring& argumentText)
{
    WriteLog(L"-------UpdateService, [%s, %s %s]-------", kUpdaterVersion, kUpdaterBuildDate, kUpdaterBuildTime);

    m_ui = std::make_unique<UpdateUI>(instance);
    if (!m_ui || !m_ui->LoadIcons()) return FALSE;

    m_cmdLine.Parse(argumentText);
    WriteLog(L"CUpdateCtrl::DoUpdate, CmdLine=%s, StartProc=%d", m_cmdLine.strArgs.c_str(), m_cmdLine.StartProc);
    // The install run continues from here as its part is built.
    if (m_cmdLine.isInstallRun()) return TRUE;

    WriteLog(L"CUpdateCtrl::DoUpdate, It is not run from self.\n");
    m_utils.loadConfig(szModulePath.c_str());
    m_cmdLine.bFirst = m_utils.legacyFlag();

    if (!m_core.markSingleRun(szModulePath)) {
        WriteLog(L"CUpdateCtrl::StartUpdate, Another updater is running.\n");
        return TRUE;
    }
    WriteLog(L"CUpdateCtrl::DoUpdate, M1 and M3 are not exist.\n");
    _initParam();
    // The forced and the normal update continue from here as their parts are built.
    return TRUE;
}

} // namespace quelo
