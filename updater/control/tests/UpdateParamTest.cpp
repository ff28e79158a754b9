// How the controller derives the folders of an update from the command line, the launcher
// configuration and the download state.
#include "updater/control/CUpdateCtrl.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "updater/base/tests/LogCapture.h"
#include <gtest/gtest.h>

using namespace quelo;
using quelo::test::TempFolder;

namespace {

// Calls the check syntax directly, so the text is never tried as an install run. The result is a
// copy the test may change before deriving from it.
UpdateCommandLine checkRun(const wchar_t* args)
{
    UpdateCommandLine cmd;
    cmd.ParseCheckArgs(args);
    return cmd;
}

TEST(UpdateParamDerivation, DataFolderOfARootIsTheSameForEverySpelling)
{
    // MD5 of the ANSI bytes of "d:\apps\quelo".
    const std::wstring expected = updateFolder() + L"da8af815de12e566243db55c9a53abea\\";
    for (const wchar_t* root : {L"D:\\Apps\\Quelo\\", L"d:\\apps\\quelo\\", L"D:\\APPS\\QUELO", L"D:/Apps/Quelo/",
                                L"d:/apps/quelo", L"D:\\Apps\\\\Quelo\\\\"}) {
        // A new command for each spelling, because deriving writes the data folder back into it; a
        // reused one would already hold the answer of the round before.
        UpdateCommandLine cmd = checkRun(L"-check -timer");
        // Case, the kind of slash, doubled slashes and a trailing one must all drop out before
        // hashing: "D:\Apps\\Quelo\\" and "d:/apps/quelo" both become "d:\apps\quelo".
        const UpdateParam p = CUpdateCtrl::deriveUpdateParam(cmd, root, L"");
        EXPECT_EQ(p.strDataPath, expected) << test::narrow(root);
        EXPECT_EQ(cmd.strDataPath, expected);
    }
    EXPECT_TRUE(folderExists(expected)); // created when derived
}

class CheckRunFolders : public ::testing::Test {
protected:
    TempFolder root{L"derive"};
    // Built from `root`, so it must stay declared after it.
    std::wstring version = root / L"5.0\\";
    void SetUp() override { ::CreateDirectoryW(version.c_str(), nullptr); }
    // `dataPath` must end in a backslash, since file names are appended directly. `path` goes into
    // the XML attribute as it is, so it must not hold quotes or other markup. A failed ASSERT in
    // here leaves only this helper, not the test that called it.
    void writeDownloadState(const std::wstring& dataPath, const std::string& path)
    {
        ASSERT_TRUE(test::copyFileTo(test::binPath(L"singlerun_holder.exe"), dataPath + L"updatefiles\\x"));
        ASSERT_TRUE(test::writeFile(dataPath + L"updatefiles\\dlstate.xml",
                                    "<?xml version=\"1.0\" ?>\n<version ver=\"5.1\" Path=\"" + path +
                                        "\" Silence=\"1\">\n<state flag=\"ok\"/>\n</version>"));
    }
};

TEST_F(CheckRunFolders, CurrentVersionIsTheBaseAndTheDownloadNamesTheNewFolderBesideIt)
{
    UpdateCommandLine cmd = checkRun(L"-check -uid12 -sid34");
    // Set by hand to stand for an update of an installed version, where the current version's
    // folder is the base.
    cmd.bFirst = false;
    // Has to be written before deriving, which reads the new folder's name from it.
    writeDownloadState(updateDataFolder(root.path()), "5.1");
    const UpdateParam p = CUpdateCtrl::deriveUpdateParam(cmd, root.path(), version);
    EXPECT_EQ(p.strBaseVersionPath, version);
    EXPECT_EQ(p.strNewVersionPath, root / L"5.1");
    // "-check" without "-timer" counts as started by the user.
    EXPECT_EQ(p.bManual, 1);
    EXPECT_EQ(p.bForce, 0);
    EXPECT_EQ(p.uid, 12);
    EXPECT_EQ(p.sid, 34);
    EXPECT_EQ(p.bFirst, 0);
    // An installed version can be patched by differences; the first update below expects the full
    // mode.
    EXPECT_EQ(p.uPatchMode, kPatchModeDiff);
    // The data folder lies below updateFolder() and not in the temporary root, so it is not
    // removed along with it.
    test::removeTree(updateDataFolder(root.path()));
}

// The download state's Path comes from the update server: one that is not one plain folder
// name never becomes the new version folder (which is deleted and rebuilt wholesale).
TEST_F(CheckRunFolders, ADownloadPathThatIsNoPlainFolderNameGivesNoNewVersionFolder)
{
    // The names climb out of the folder, are absolute, contain a separator, or mean something
    // special to Windows: "nul" is a device and "5.1:s" a stream of a file.
    for (const char* path : {"..\\..\\..\\evil", "..", ".", "5.1\\..\\..", "C:\\Windows", "a/b", "nul", "5.1:s"}) {
        SCOPED_TRACE(path);
        UpdateCommandLine cmd = checkRun(L"-check");
        // A first update without a download answers with the root itself; as a later update, a
        // refused name shows as an empty path.
        cmd.bFirst = false;
        writeDownloadState(updateDataFolder(root.path()), path);
        const UpdateParam p = CUpdateCtrl::deriveUpdateParam(cmd, root.path(), version);
        EXPECT_EQ(p.strNewVersionPath, L"");
        EXPECT_EQ(p.strBaseVersionPath, version);
        test::removeTree(updateDataFolder(root.path()));
    }
}

// The order counts: the first derivation must run before a download state exists, the second
// after. Without a state both folders are the root; with "5.1" the new folder is root\5.1, while
// the run is still a first update.
TEST_F(CheckRunFolders, FirstUpdateInstallsBelowTheRootAndWithoutDownloadTheRootItself)
{
    UpdateCommandLine cmd = checkRun(L"-check -timer -integrated");
    ASSERT_TRUE(cmd.bFirst);
    const UpdateParam none = CUpdateCtrl::deriveUpdateParam(cmd, root.path(), L"");
    EXPECT_EQ(none.strBaseVersionPath, root.path());
    EXPECT_EQ(none.strNewVersionPath, root.path());
    EXPECT_EQ(none.bManual, 0); // a timer check
    EXPECT_EQ(none.uPatchMode, kPatchModeFull);

    UpdateCommandLine again = checkRun(L"-forcevantalk");
    writeDownloadState(updateDataFolder(root.path()), "5.1");
    const UpdateParam p = CUpdateCtrl::deriveUpdateParam(again, root.path(), L"");
    EXPECT_EQ(p.strNewVersionPath, root / L"5.1");
    EXPECT_EQ(p.bForce, 1);
    // The check syntax marks "-forcevantalk" as manual on the command, but the derived parameter
    // does not carry this over: a forced run is not also a manual one.
    EXPECT_EQ(p.bManual, 0);
    test::removeTree(updateDataFolder(root.path()));
}

TEST_F(CheckRunFolders, InstallRunKeepsItsFoldersAndFindsTheRootAboveTheBase)
{
    TempFolder data{L"derive-data"};
    writeDownloadState(data.path(), "5.1");
    std::wstring base = version;
    // The root must be found from a base without its trailing backslash too: the parent of
    // root\5.0 is the root.
    base.pop_back(); // as the command line gives it
    const std::wstring text = L"-normalupdate|" + base + L"|" + data.path() + L"|-reqid0|-serialid0|-manual";
    UpdateCommandLine cmd;
    cmd.Parse(text);
    ASSERT_TRUE(cmd.isInstallRun());
    ASSERT_FALSE(cmd.bFirst);
    EXPECT_EQ(CUpdateCtrl::installRootOf(cmd), root.path());
    const UpdateParam p = CUpdateCtrl::deriveUpdateParam(cmd, CUpdateCtrl::installRootOf(cmd), L"");
    EXPECT_EQ(p.strBaseVersionPath, base);
    // An install run uses the data folder it was given instead of deriving one from the root, so
    // the download state is read from there.
    EXPECT_EQ(p.strDataPath, data.path());
    EXPECT_EQ(p.strNewVersionPath, root / L"5.1");

    // A first install run: the base folder is the root.
    UpdateCommandLine first;
    // Names the same data folder as above, so the state written there still supplies "5.1". As the
    // base is already the root, the new folder goes below it and not beside it.
    first.Parse(L"-forceupdate|" + root.path() + L"|" + data.path() + L"|-reqid0|-serialid0|-first");
    ASSERT_TRUE(first.isInstallRun());
    ASSERT_TRUE(first.bFirst);
    EXPECT_EQ(CUpdateCtrl::installRootOf(first), root.path());
    EXPECT_EQ(CUpdateCtrl::deriveUpdateParam(first, root.path(), L"").strNewVersionPath, root / L"5.1");
}

} // namespace
