// The product launcher and the updater are separate programs that meet at files in the
// per-installation data folder. Each comes to the folder from its own start (the launcher
// from its program's folder, the updater through the parameters its controller derives);
// here both run side by side, so that a change to one of them is noticed.
#include "common/Path.h"
#include "common/TextConvert.h"
#include "productlauncher/SilentInstall.h"
#include "updater/control/CUpdateCtrl.h"
#include "updater/control/UpdateCommandLine.h"
#include "updater/state/UpdateParam.h"
#include <gtest/gtest.h>

namespace {

using namespace quelo;

// The launcher hands a silently downloaded version to "quelolauncher.exe -quelo" in the root;
// the updater, started from the root, finds the download state there.
TEST(InstallPathsAgree, TheLauncherAndTheUpdaterFindOneDownloadStateFile)
{
    for (const std::wstring root : {L"C:\\Apps\\Quelo\\", L"D:\\Program Files (x86)\\Vornel Quelo 4\\", L"E:\\q\\"}) {
        SCOPED_TRACE(WideToUtf8(root));
        UpdateCommandLine cmd;
        cmd.Parse(L"-quelo");
        const UpdateParam param = CUpdateCtrl::deriveUpdateParam(cmd, root, L"");
        const std::wstring updaters = downloadStateFileOf(param.strDataPath);
        const std::wstring launchers = launcher::downloadStatePath(root);
        // Written forms may differ only where the file system reads them alike (case, doubled
        // backslashes).
        EXPECT_EQ(normalizePath(launchers), normalizePath(updaters));
        EXPECT_EQ(normalizePath(updaters).rfind(normalizePath(updateDataFolder(root)) + L"\\", 0), 0u);
    }
}

} // namespace
