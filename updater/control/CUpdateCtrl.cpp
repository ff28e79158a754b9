#include "CUpdateCtrl.h"
#include "common/Path.h"
#include "updater/control/UpdateLog.h"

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
    // The install run and the check runs continue from here as their parts are built.
    return TRUE;
}

} // namespace quelo
