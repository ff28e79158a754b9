// The download state file is UTF-8, whoever writes it: a package (and a version folder) named
// outside ASCII must read back as the same name in every reader of the file, whatever the
// system code page. Table: names x readers, in one process per code page.
//
// CTest runs this program twice, under code page 936 (simplified Chinese, the client's users)
// and 1252 (western Europe). Wine takes a process's ANSI code page from the Unix locale
// (LC_CTYPE, so LC_ALL) of the wine process: zh_CN.UTF-8 gives 936 and en_US.UTF-8 gives 1252.
// The locale must exist, or Wine can no longer map non-ASCII file names to Unix ones: the test
// compiles both into the build (tests/make-test-locales.sh) and its ENVIRONMENT sets LOCPATH
// and LC_ALL. The expected code page comes in QUELO_EXPECT_ACP, and the first check is that
// GetACP() gives it. A process this one starts (the product launcher below) inherits the Unix
// environment, so its code page too.
#include "common/InstallNames.h"
#include "common/Md5.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "installstate/DownloadState.h"
#include "installstate/DownloadStatePath.h"
#include "productlauncher/SilentInstall.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/install/CInstaller.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>

using namespace quelo;
namespace standin = quelo::test::standin;

namespace {

struct Name {
    const char* what;
    std::wstring stem; // the version folder (Path) and, with ".cab", the package's name
};

const Name kNames[] = {
    {"ASCII", L"update-5.1"},
    {"Chinese", L"升级包"},
    {"Latin-1 accented", L"mise_à_jour_für_Quelo"},
    {"Chinese and Latin-1 mixed", L"Quelo版本_é"},
};

const wchar_t kSourceVer[] = L"05000000";

// A complete silent download of one package `stem` + ".cab", as the downloader writes it,
// into `folder` (the download folder, ending with a backslash). Returns the record written.
DownloadState writeDownload(const std::wstring& folder, const std::wstring& stem)
{
    const std::wstring name = stem + L".cab";
    const std::string bytes = "package " + WideToUtf8(name);
    EXPECT_TRUE(test::writeFile(folder + name, bytes));
    PackInfo pack;
    pack.name = name;
    pack.url = L"pkg/" + name;
    pack.ver = 1;
    pack.packMD5 = WideToUtf8(Md5Hex(bytes));
    pack.fileMD5 = "00";
    DownloadState record;
    record.setFile(folder + kDownloadStateFile);
    record.root.ver = L"5.1";
    record.root.Silence = 1;
    record.root.Path = stem;
    record.root.sourceVer = kSourceVer;
    record.root.targetVer = L"05010000";
    record.root.PatchMode = 2;
    record.targets = {pack};
    record.completed = {pack};
    EXPECT_TRUE(record.Write(true));
    return record;
}

InstallParams installParams(const std::wstring& stateFile, const std::wstring& root)
{
    InstallParams p;
    p.stateFile = stateFile;
    p.baseVersionFolder = root + L"5.0\\";
    p.newVersionFolder = root + L"new\\";
    p.currentVersion = kSourceVer;
    p.killFlag = 0;
    return p;
}

class StateFileCodePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* expected = std::getenv("QUELO_EXPECT_ACP");
        ASSERT_NE(expected, nullptr) << "run by CTest with the code page set (see the top of this file)";
        ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected)));
        ASSERT_TRUE(createFolderTree(downloads));
    }
    // The product launcher's download state lies below the application-data folder.
    void TearDown() override { test::removeTree(updateDataFolder(root)); }

    test::TempFolder temp{L"cp"};
    std::wstring root = temp / L"Quelo\\";
    std::wstring downloads = temp / L"data\\updatefiles\\";
    std::wstring stateFile = downloads + kDownloadStateFile;
};

TEST_F(StateFileCodePage, TheFileHoldsTheNamesAsUtf8)
{
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        writeDownload(downloads, n.stem);
        const std::string text = test::readFileOrEmpty(stateFile);
        EXPECT_NE(text.find("name=\"" + WideToUtf8(n.stem) + ".cab\""), std::string::npos) << text;
        EXPECT_NE(text.find("Path=\"" + WideToUtf8(n.stem) + "\""), std::string::npos) << text;
    }
}

// The downloader's record on its next run: the package is recognised as downloaded, so
// nothing is fetched again and the download is complete.
TEST_F(StateFileCodePage, TheDownloaderSeesTheDownloadComplete)
{
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        const DownloadState written = writeDownload(downloads, n.stem);
        DownloadState next;
        next.setFile(stateFile);
        next.targets = written.targets;
        next.Load();
        ASSERT_EQ(next.completed.size(), 1u);
        EXPECT_EQ(next.completed[0].name, n.stem + L".cab");
        EXPECT_TRUE(next.AllDone());
    }
}

// The installer: the download waits to be installed, its package is the file on disk and
// passes its check, and the version folder is the one recorded.
TEST_F(StateFileCodePage, TheInstallerFindsThePackageItWasGiven)
{
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        writeDownload(downloads, n.stem);
        CInstaller installer;
        installer.Init(installParams(stateFile, root));
        EXPECT_TRUE(installer.NeedInstall());
        const std::vector<PackInfo> packs = installer.GetCompleted();
        ASSERT_EQ(packs.size(), 1u);
        EXPECT_EQ(packs[0].name, n.stem + L".cab");
        EXPECT_TRUE(fileExists(installer.DownloadFolder() + packs[0].name));
        EXPECT_TRUE(installer.validDownload());
        std::wstring ver, target, path;
        ASSERT_TRUE(installer.GetVersionInfo(ver, target, path));
        EXPECT_EQ(path, n.stem);
    }
}

// The installer's own rewrite (the completion mark withdrawn) keeps the names, and the next
// run reads them back.
TEST_F(StateFileCodePage, TheInstallersResetFormKeepsTheNames)
{
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        writeDownload(downloads, n.stem);
        {
            CInstaller installer;
            installer.Init(installParams(stateFile, root));
            installer.RemoveDlStateCompleteFlag();
        }
        CInstaller next;
        next.Init(installParams(stateFile, root));
        const std::vector<PackInfo> packs = next.GetCompleted();
        ASSERT_EQ(packs.size(), 1u);
        EXPECT_EQ(packs[0].name, n.stem + L".cab");
        EXPECT_FALSE(next.NeedInstall()) << "the mark is withdrawn";
    }
}

// The controller reads the version folder's name before any worker exists.
TEST_F(StateFileCodePage, TheControllerReadsTheVersionFolder)
{
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        writeDownload(downloads, n.stem);
        std::wstring path;
        ASSERT_TRUE(ReadInstallPath(stateFile, path));
        EXPECT_EQ(path, n.stem);
    }
}

// The real product launcher, a process of its own: a complete silent download of a package
// of any name is handed over to the updater ("-quelo").
TEST_F(StateFileCodePage, TheProductLauncherHandsTheDownloadOver)
{
    ASSERT_TRUE(test::copyFileTo(test::binPath(L"Quelo4.exe"), root + kQueloExe));
    ASSERT_TRUE(standin::installRecorder(root, kQuelolauncherExe));
    const std::wstring launcherState = launcher::downloadStatePath(root);
    const std::wstring folder = folderOf(launcherState);
    const std::wstring records = standin::recordPath(root, kQuelolauncherExe);
    ASSERT_TRUE(createFolderTree(folder));
    size_t starts = 0;
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        writeDownload(folder, n.stem);
        EXPECT_TRUE(launcher::silentDownloadComplete(launcherState));
        EXPECT_EQ(test::runProcess(root + kQueloExe, L""), 1u) << "1: handed over to the updater";
        ++starts;
        ASSERT_TRUE(test::waitFor([&] {
            const auto r = standin::readRecords(records);
            return r.size() >= starts && r.back().has(L"end");
        }));
        EXPECT_EQ(standin::readRecords(records).back().get(L"arguments"), L"-quelo");
    }
}

} // namespace
