// The install run on a private install root: a scripted installer builds (or fails to build)
// the new version folder of stand-in programs; the run switches to it, moves the root
// programs, starts the product, reports, and restarts itself after a failed binary update.
#include "common/Path.h"
#include "common/Handle.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateCtrl.h"
#include "updater/base/NamedEvents.h"
#include "updater/base/tests/LogCapture.h"
#include "updater/control/tests/ScriptedWorkers.h"
#include <gtest/gtest.h>

using namespace quelo;
using namespace quelo::test;

namespace {

struct ShellStart {
    std::wstring verb, file, parameters;
};

class InstallRun : public ::testing::Test {
protected:
    TempFolder root{L"inst"};
    TempFolder startFolder{L"start"};
    TempFolder desktop{L"desk"};
    std::wstring base = root / L"4.0\\";
    std::wstring next = root / L"5.1\\";
    std::wstring data;
    WorkerScript script;
    std::unique_ptr<LogCapture> log;
    std::vector<ShellStart> starts;
    std::unique_ptr<CUpdateCtrl> ctrl;
    UserInterface* ui = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(createFolderTree(base));
        ASSERT_TRUE(standin::installVersionModule(base));
        ASSERT_TRUE(writeFile(root / L"Quelo.exe", "old launcher"));
        ASSERT_TRUE(writeFile(root / L"quelolauncher.exe", "old updater"));
        ASSERT_TRUE(writeFile(root / L"Uninstall.exe", "old uninstaller"));
        CUpdateUtils utils;
        utils.loadConfig(root.path().c_str());
        // Makes 4.0 the current version on disk, so a test can tell a switch (currentVersion()
        // gives next) from an untouched configuration (it gives base).
        utils.SetVersionEntry(L"4.0", base, 0, 1);
        ASSERT_TRUE(utils.saveConfig());
        data = updateDataFolder(root.path());
        ASSERT_TRUE(createFolderTree(data + L"updatefiles\\preInstall"));
        ASSERT_TRUE(writeFile(data + L"updatefiles\\dlstate.xml", "<version Path=\"5.1\"/>"));
        script.needInstall = true;
        script.silence = 1;
        // The folder is built before success is reported, because the run goes on to move programs
        // out of it. Tests that need a failing installer replace this function before calling
        // make().
        script.install = [this](CoreInstallEvents& e) {
            buildNewVersion();
            e.onInstallProgress(5, 10);
            e.onInstalled();
        };
        log = std::make_unique<LogCapture>();
        // One result report per process: each test is a run of its own.
        CUpdateCore::resetReportClaim();
    }
    void TearDown() override
    {
        // The controller goes first: its callbacks refer to this fixture, and the data folder it
        // works with is deleted right after.
        ctrl.reset();
        removeTree(data);
    }

    // What the installer leaves: the new version folder with the three root programs (the
    // launcher is the recording stand-in, so the product start shows in its record).
    void buildNewVersion()
    {
        createFolderTree(next);
        standin::installVersionModule(next);
        standin::installRecorder(next, L"Quelo4.exe");
        writeFile(next + L"quelolauncher.exe", "new updater");
        writeFile(next + L"Uninstall.exe", "new uninstaller");
        standin::installRecorder(next, L"quelorun.exe");
    }

    // Joins the fields with bars, giving for example
    // "-normalupdate|<root>4.0\|<data>|-reqid0|-serialid0". Extra flags are appended as they
    // stand, so they must bring their own leading bar, as in "|-manual".
    std::wstring installText(const wchar_t* mode, const wchar_t* flags = L"") const
    {
        return std::wstring(mode) + L"|" + base + L"|" + data + L"|-reqid0|-serialid0" + flags;
    }

    void make(const std::wstring& text)
    {
        ctrl = std::make_unique<CUpdateCtrl>(startFolder.path());
        auto u = makeUpdateUI(::GetModuleHandleW(nullptr));
        ui = u.get();
        ctrl->attachUI(std::move(u));
        ctrl->core().setWorkerFactory(scriptedWorkers(script));
        ctrl->core().setShellStarter(
            [this](const std::wstring& verb, const std::wstring& file, const std::wstring& params) {
                starts.push_back({verb, file, params});
                return static_cast<INT_PTR>(42);
            });
        ctrl->setDesktopFolder(desktop.path());
        ctrl->commandLine().Parse(text);
        ASSERT_TRUE(ctrl->commandLine().isInstallRun());
        ctrl->launcherConfig().loadConfig(root.path().c_str());
    }

    // The record belongs to the name Quelo.exe in the root. The recorder is built as Quelo4.exe in
    // the version folder, so it shows up here only after the run has moved and renamed it.
    std::vector<standin::Record> productStarts() const
    {
        return standin::readRecords(standin::recordPath(root.path(), L"Quelo.exe"));
    }
    // Reads the file with a fresh object, so the answer is what was saved and not what the
    // controller holds in memory.
    std::wstring currentVersion()
    {
        CUpdateUtils utils;
        utils.loadConfig(root.path().c_str());
        std::wstring no, folder;
        utils.GetCurrentVersion(no, folder);
        return folder;
    }
};

TEST_F(InstallRun, SilentInstallSwitchesMovesTheRootProgramsStartsTheProductAndReportsItsTime)
{
    // Plays the check run that waits on the same root; its event must exist before the install run
    // starts, or there would be nothing to signal.
    SingleInstance checkRun(root.path());
    ASSERT_TRUE(checkRun.CreateStartEvent());
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();

    // A zero timeout only polls: the signal must already have been given when _doInstall returns.
    EXPECT_EQ(::WaitForSingleObject(checkRun.startEvent(), 0), WAIT_OBJECT_0) << "the check run was not signalled";
    EXPECT_FALSE(ui->called(L"ShowInstallDialog"));
    EXPECT_TRUE(ui->called(L"OnInstallResult"));
    EXPECT_EQ(currentVersion(), next);
    EXPECT_EQ(readFileOrEmpty(root / L"quelolauncher.exe"), "new updater");
    EXPECT_EQ(readFileOrEmpty(root / L"Uninstall.exe"), "new uninstaller");
    // The sources must be gone too, which shows that the programs were moved and not copied.
    EXPECT_FALSE(exists(next + L"Quelo4.exe"));
    EXPECT_FALSE(exists(next + L"quelolauncher.exe"));
    // The product is a separate process, so its record fills up after _doInstall has returned.
    // Waiting for "end" makes sure the record is finished before its command line is compared.
    ASSERT_TRUE(waitFor([&] { return productStarts().size() == 1 && productStarts()[0].has(L"end"); }));
    EXPECT_EQ(productStarts()[0].get(L"commandLine"), L"-l -skipupdate");
    EXPECT_FALSE(exists(data + L"updatefiles"));
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_doInstall, install NO UI."));
    EXPECT_TRUE(log->hasPrefix(L"CUpdateCtrl::ProcessTaskOnFinish, CustomizeLSP, strAppFilePath=" + root.path() +
                               L"Quelo.exe"));

    std::lock_guard<std::mutex> g(script.lock);
    ASSERT_EQ(script.reports.size(), 1u);
    EXPECT_EQ(script.reports[0].success, 1);
    EXPECT_EQ(script.reports[0].status, 901u);
    EXPECT_EQ(script.reports[0].um, 2u); // the download state's patch mode
    EXPECT_EQ(script.reports[0].tv, L"05010000");
    ASSERT_EQ(script.experiences.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // measured time open.
    EXPECT_EQ(script.experiences[0].detail.rfind(L"{\"install\":", 0), 0u) << narrow(script.experiences[0].detail);
    EXPECT_EQ(script.experiences[0].r, L"r-77");
    EXPECT_TRUE(starts.empty());
}

TEST_F(InstallRun, ManualInstallShowsTheInstallDialogAndReportsNoTime)
{
    make(installText(L"-normalupdate", L"|-manual"));
    ctrl->_doInstall();
    EXPECT_TRUE(ui->called(L"ShowInstallDialog"));
    EXPECT_EQ(currentVersion(), next);
    std::lock_guard<std::mutex> g(script.lock);
    EXPECT_TRUE(script.experiences.empty());
    ASSERT_EQ(script.reports.size(), 1u);
    EXPECT_EQ(script.reports[0].status, 901u);
}

// One row of the failure table: how the run was started, the code the installer fails with, and
// whether the updater is expected to restart itself.
struct FailureCase {
    const wchar_t* name;
    const wchar_t* mode;
    bool integrated;
    unsigned int code;
    bool expectRestart;
};

class InstallFailure : public InstallRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, ForcedBinaryFailureRestartsWithFullPackagesOtherwiseTheProductStarts)
{
    const FailureCase& c = GetParam();
    // Fails without building the new folder, so there is nothing to switch to and nothing to move.
    script.install = [&c](CoreInstallEvents& e) { e.onInstallError(c.code); };
    // Replaces the plain text file from SetUp. After a failure the old launcher stays in the root,
    // so it must be the recorder for its start to be seen.
    ASSERT_TRUE(standin::installRecorder(root.path(), L"Quelo.exe"));
    make(installText(c.mode));
    // Set after make(), since the text parsed there carries no such flag.
    ctrl->commandLine().bIntegrated = c.integrated;
    ctrl->_doInstall();

    EXPECT_EQ(currentVersion(), base);
    if (c.expectRestart) {
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].file, root / L"quelolauncher.exe");
        EXPECT_EQ(starts[0].parameters, L"-forcevantalk -integrated");
        ::Sleep(200);
        // An absence gives no event to wait for, so the pause before this check leaves an unwanted
        // start time to show up.
        EXPECT_TRUE(productStarts().empty());
    } else {
        EXPECT_TRUE(starts.empty());
        ASSERT_TRUE(waitFor([&] { return productStarts().size() == 1; }));
    }
    std::lock_guard<std::mutex> g(script.lock);
    ASSERT_EQ(script.reports.size(), 1u);
    EXPECT_EQ(script.reports[0].success, 0);
    EXPECT_EQ(script.reports[0].status, c.code);
    EXPECT_EQ(script.reports[0].detail, L"scripted install text");
}

// The first row meets the three conditions for a restart: forced mode, not integrated, code 310.
// Each other row changes one of them and must lead to a product start. The names become test
// names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InstallFailure,
                         ::testing::Values(FailureCase{L"ForcedBinary310", L"-forceupdate", false, 310, true},
                                           FailureCase{L"Normal310", L"-normalupdate", false, 310, false},
                                           FailureCase{L"ForcedIntegrated310", L"-forceupdate", true, 310, false},
                                           FailureCase{L"ForcedOther308", L"-forceupdate", false, 308, false}),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return narrow(i.param.name); });

TEST_F(InstallRun, BinaryFailureIsRememberedInTheHistory)
{
    script.install = [](CoreInstallEvents& e) { e.onInstallError(310); };
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();
    // Loads the history again, so that the checks see what the run stored.
    ctrl->core().LoadHistory();
    EXPECT_EQ(ctrl->core().history().LastStatus, 310);
    EXPECT_EQ(ctrl->core().history().LastResult, 0);
}

// Windows does not let the file of a running program be overwritten, but it can be renamed. The
// old launcher therefore ends up as Quelo.exe.old with its bytes unchanged.
TEST_F(InstallRun, RunningLauncherInTheRootMovesAsideAndTheNewOneTakesItsName)
{
    ASSERT_TRUE(standin::installProduct(root / L"Quelo.exe"));
    Process running;
    ASSERT_TRUE(startProcess(root / L"Quelo.exe", L"--ignore --timeout=30000 --record=" + quoted(root / L"running.txt"),
                             running));
    EndOnExit end{running};
    // Once the window is recorded the process is surely running, so its file is in use when the
    // move happens.
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(root / L"running.txt").has(L"window"); }));
    const std::string oldBytes = readFileOrEmpty(root / L"Quelo.exe");
    make(installText(L"-normalupdate"));
    // MoveRootFiles is called on its own here, without the installer script that would otherwise
    // build the folder.
    buildNewVersion();
    ctrl->MoveRootFiles(next);
    EXPECT_EQ(readFileOrEmpty(root / L"Quelo.exe.old"), oldBytes);
    EXPECT_EQ(readFileOrEmpty(root / L"Quelo.exe"), readFileOrEmpty(binPath(standin::kRecorderProgram)));
    EXPECT_FALSE(exists(next + L"Quelo4.exe"));
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_moveFiles, move " + next + L"Quelo4.exe successfully."));
}

// The new version folder is never built here, so the source is missing; the old file must survive,
// which means the target may not be removed before the source is checked.
TEST_F(InstallRun, MoveOfAMissingSourceLeavesTheTargetAlone)
{
    CUpdateCtrl::_moveFiles(next + L"Uninstall.exe", root / L"Uninstall.exe");
    EXPECT_EQ(readFileOrEmpty(root / L"Uninstall.exe"), "old uninstaller");
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_moveFiles, " + next + L"Uninstall.exe is not exist."));
}

TEST_F(InstallRun, GameShortcutIsRewrittenAndRegisteredOnlyWhenItExists)
{
    const std::wstring shortcut = desktop / L"Quelo\x6E38\x620F\x5927\x5385.lnk";
    ASSERT_TRUE(writeFile(shortcut, "stale"));
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();
    const std::string bytes = readFileOrEmpty(shortcut);
    ASSERT_GE(bytes.size(), 4u);
    // A shell link begins with its header size, 0x4C, as a four-byte little-endian number. The
    // explicit length is needed because the string would otherwise end at the first zero byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4)) << "not a shell link";
    // Unlike the root programs, quelorun.exe is run from the new version folder, so its record
    // lies there.
    const std::wstring record = standin::recordPath(next, L"quelorun.exe");
    ASSERT_TRUE(waitFor([&] { return !standin::readRecords(record).empty(); }));
    EXPECT_EQ(standin::readRecords(record)[0].get(L"commandLine"), L"-reg");
}

TEST_F(InstallRun, NoGameShortcutCreatesNothingAndStartsNoRegistration)
{
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();
    EXPECT_EQ(currentVersion(), next);
    ::Sleep(200);
    EXPECT_TRUE(namesIn(desktop.path()).empty());
    EXPECT_TRUE(standin::readRecords(standin::recordPath(next, L"quelorun.exe")).empty());
}

TEST_F(InstallRun, AnotherInstallRunHoldingTheInstallationStopsThisOne)
{
    SingleInstance other(root / L"other\\");
    // Claims the installation of the tested root, although the object itself was made for another
    // folder. It must stay alive until _doInstall has returned.
    ASSERT_TRUE(other.CreateInstallEvent(root.path()));
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();
    EXPECT_TRUE(log->has(L"CUpdateCtrl::DoInstall, another installer is running.\n"));
    EXPECT_FALSE(script.called(L"InstallStart"));
    EXPECT_EQ(currentVersion(), base);
}

TEST_F(InstallRun, StartInstallFailingWithDialogsReportsAndStartsNothing)
{
    // Makes the start of the install fail before any work is done. With -manual the run then stops
    // after its report, and the launcher is not started.
    script.needInstall = false;
    ASSERT_TRUE(standin::installRecorder(root.path(), L"Quelo.exe"));
    make(installText(L"-normalupdate", L"|-manual"));
    ctrl->_doInstall();
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_doInstall, Start Install return FALSE, send report(install fail).\n"));
    EXPECT_FALSE(ui->called(L"ShowInstallDialog"));
    ::Sleep(200);
    EXPECT_TRUE(productStarts().empty());
    EXPECT_TRUE(exists(data + L"updatefiles\\dlstate.xml")) << "the download stays for the next run";
}

// The same failed start as in the manual case, but a silent run goes on like after a failed
// install and starts the old product, so the user is not left without it.
TEST_F(InstallRun, StartInstallFailingSilentlyCountsAsAFailedInstall)
{
    script.needInstall = false;
    ASSERT_TRUE(standin::installRecorder(root.path(), L"Quelo.exe"));
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_doInstall, StartInstall return false."));
    ASSERT_TRUE(waitFor([&] { return productStarts().size() == 1; }));
}

// "Launcher.xml" cannot be read at the switch: the new version is not made current, so the
// root programs stay, the old version starts and the run reports a failure.
TEST_F(InstallRun, SwitchThatDidNotHappenIsAFailure)
{
    const std::string config = readFileOrEmpty(root / L"Launcher.xml");
    quelo::ScopedHandle held(
        ::CreateFileW((root / L"Launcher.xml").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    make(installText(L"-normalupdate"));
    ctrl->_doInstall();
    held.reset();
    EXPECT_EQ(readFileOrEmpty(root / L"Launcher.xml"), config);
    EXPECT_EQ(currentVersion(), base);
    EXPECT_EQ(readFileOrEmpty(root / L"quelolauncher.exe"), "old updater");
    EXPECT_EQ(readFileOrEmpty(root / L"Uninstall.exe"), "old uninstaller");
    EXPECT_TRUE(exists(next + L"quelolauncher.exe"));
    EXPECT_FALSE(ctrl->core().installOk());
    EXPECT_TRUE(log->has(L"CUpdateCtrl::ShowInstallRlt, SwitchToInstalledVersion fail, strVersionPath=" + next));
    std::lock_guard<std::mutex> g(script.lock);
    ASSERT_EQ(script.reports.size(), 1u);
    EXPECT_EQ(script.reports[0].success, 0);
    EXPECT_EQ(script.reports[0].status, 311u);
}

TEST_F(InstallRun, SuccessWithoutANewVersionFolderKeepsTheConfiguration)
{
    make(installText(L"-normalupdate"));
    // ShowInstallRlt is called directly, so the installer that _doInstall would have set up is
    // prepared by hand.
    ctrl->core().InitInstaller(false);
    buildNewVersion();
    // The installer names no folder.
    script.newVersionPath.clear();
    // Success is reported although no path is known. Without a path there is no folder to switch
    // to, so both the configuration and the root programs must stay as they were, even though the
    // folder exists on disk.
    ctrl->ShowInstallRlt(true, 0);
    EXPECT_TRUE(log->has(L"CUpdateCtrl::ShowInstallRlt, install OK but installed path is NULL."));
    EXPECT_EQ(currentVersion(), base);
    EXPECT_EQ(readFileOrEmpty(root / L"quelolauncher.exe"), "old updater");
}

} // namespace
