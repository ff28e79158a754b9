// How the controller derives the three folders of an update and hands them to the core.
#include "CUpdateCtrl.h"
#include "common/Path.h"
#include "common/PlainName.h"
#include "updater/base/UpdateLog.h"
#include "installstate/DownloadStatePath.h"

namespace quelo {

std::wstring CUpdateCtrl::installRootOf(const UpdateCommandLine& cmd)
{
    return cmd.bFirst ? cmd.strBaseVersionPath : parentFolder(cmd.strBaseVersionPath);
}

UpdateParam CUpdateCtrl::deriveUpdateParam(UpdateCommandLine& cmd, const std::wstring& moduleFolder,
                                           const std::wstring& currentVersionFolder)
{
    if (cmd.strBaseVersionPath.empty())
        cmd.strBaseVersionPath = currentVersionFolder.empty() ? moduleFolder : currentVersionFolder;
    if (cmd.strDataPath.empty()) {
        cmd.strDataPath = updateDataFolder(moduleFolder);
        createFolderTree(cmd.strDataPath);
    }
    if (cmd.strNewVersionPath.empty()) {
        std::wstring name;
        ReadInstallPath(downloadStateFileOf(cmd.strDataPath), name);
        std::wstring base;
        if (cmd.bFirst)
            base = cmd.isInstallRun() ? cmd.strBaseVersionPath : moduleFolder;
        else
            base = parentFolder(cmd.strBaseVersionPath);
        // The name comes from the update server by way of the download state; the new version
        // folder is built and deleted wholesale, so it must be one plain folder in the root.
        if (name.empty() || isPlainName(name)) {
            cmd.strNewVersionPath = base + name;
        } else {
            WriteLog(L"CUpdateCtrl::_initParam, Path refused, Path=%s", name.c_str());
        }
    }

    UpdateParam param;
    param.strBaseVersionPath = cmd.strBaseVersionPath;
    param.strNewVersionPath = cmd.strNewVersionPath;
    param.strDataPath = cmd.strDataPath;
    param.bForce = cmd.bForce ? 1 : 0;
    param.bManual = cmd.isManualCheck() ? 1 : 0;
    param.uid = static_cast<int>(cmd.uid);
    param.sid = static_cast<int>(cmd.sid);
    param.bFirst = cmd.bFirst ? 1 : 0;
    param.uPatchMode = cmd.bIntegrated ? kPatchModeFull : kPatchModeDiff;
    return param;
}

void CUpdateCtrl::_initParam()
{
    if (m_cmdLine.isInstallRun()) szModulePath = withTrailingBackslash(installRootOf(m_cmdLine));
    std::wstring currentVersionFolder;
    if (m_cmdLine.strBaseVersionPath.empty()) {
        std::wstring no, folder;
        if (m_utils.GetCurrentVersion(no, folder)) currentVersionFolder = folder;
    }
    m_core.SetParam(deriveUpdateParam(m_cmdLine, szModulePath, currentVersionFolder));
}

} // namespace quelo
