// The controller's check runs on a private install root with the stand-in product, driven
// by scripted workers: what is prompted, started, handed over and reported.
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

// One call of the shell starter that make() installs. Nothing is launched for it, so a test can
// compare the verb, file and parameters of a hand-over as plain text, in the order the calls came.
struct ShellStart {
    std::wstring verb, file, parameters;
};

// Fixture for one check run. A test first fills `script`, then calls make(), which builds the
// controller on the prepared root, and then drives the controller or its core directly. Anything
// set on the core itself, such as an ignored path, has to follow make(), because make() replaces
// the core.
class CheckRun : public ::testing::Test {
protected:
    // Stands first because `base` is built from it and members are initialised in the order they
    // are declared.
    TempFolder root{L"chk"};
    // The running version's folder, current in "Launcher.xml".
    std::wstring base = root / L"4.0\\";
    // Shared with the scripted workers: the test sets their answers here and reads back their
    // calls and reports. It is declared before `ctrl`, so it outlives the workers that write into
    // it.
    WorkerScript script;
    std::unique_ptr<LogCapture> log;
    std::vector<ShellStart> starts;
    std::unique_ptr<CUpdateCtrl> ctrl;
    // Not owned. The controller owns the interface after attachUI, so this pointer is valid from
    // make() until the controller is replaced or reset.
    UserInterface* ui = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(createFolderTree(base));
        ASSERT_TRUE(standin::installVersionModule(base));
        // The saved configuration is what make() loads later through launcherConfig(), so the
        // version entry has to be on disk before a controller is made.
        CUpdateUtils utils;
        utils.loadConfig(root.path().c_str());
        utils.SetVersionEntry(L"4.0", base, 0, 1);
        ASSERT_TRUE(utils.saveConfig());
        // The product program of the root records every start.
        ASSERT_TRUE(standin::installRecorder(root.path(), L"Quelo.exe"));
        // Stands for the running updater program. It is copied at a hand-over but not run, so two
        // letters of content are enough to recognise the copy.
        ASSERT_TRUE(writeFile(root / L"updater-copy.exe", "MZ"));
        log = std::make_unique<LogCapture>();
        // One result report per process: each test is a run of its own.
        CUpdateCore::resetReportClaim();
    }
    void TearDown() override
    {
        // The controller goes first, so that it no longer uses the data folder when that folder is
        // deleted.
        ctrl.reset();
        removeTree(updateDataFolder(root.path()));
    }

    // A controller for a check run of `args` on the root, as DoUpdate sets it up.
    void make(const std::wstring& args, const UiAnswers& answers = UiAnswers())
    {
        // A plain assignment would build the new controller while the old one still lives. With
        // the reset the old one is gone before markSingleRun claims the same root again, which
        // matters to tests that call make() twice.
        ctrl.reset();
        ctrl = std::make_unique<CUpdateCtrl>(root.path());
        auto u = makeUpdateUI(::GetModuleHandleW(nullptr));
        // The raw pointer has to be taken before the interface is moved into the controller.
        ui = u.get();
        ui->setAnswers(answers);
        ctrl->attachUI(std::move(u));
        CUpdateCore& core = ctrl->core();
        core.setWorkerFactory(scriptedWorkers(script));
        core.setShellStarter([this](const std::wstring& verb, const std::wstring& file, const std::wstring& params) {
            starts.push_back({verb, file, params});
            // ShellExecute reports success with a value above 32, so 42 reads as a successful
            // start.
            return static_cast<INT_PTR>(42);
        });
        // With major version 6 a hand-over uses the verb "runas". Elevation replaces this query to
        // cover older systems.
        core.setOsVersionQuery([] { return OsVersion{6, 1, L""}; });
        core.setProgramFile(root / L"updater-copy.exe");
        // The recording starter launches no install run that could signal back, so a hand-over
        // must not wait for one.
        core.setStartSignalWaitMs(0);
        ctrl->commandLine().Parse(args);
        ctrl->launcherConfig().loadConfig(root.path().c_str());
        // The flag comes from the configuration file and so needs the loadConfig call before it.
        ctrl->commandLine().bFirst = ctrl->launcherConfig().legacyFlag();
        ASSERT_TRUE(core.markSingleRun(root.path()));
        // Comes last because it works on the command line and the configuration prepared above.
        // Afterwards core().params() holds the paths the tests compare with.
        ctrl->_initParam();
    }

    // A complete download of silence `silence` waits; the server allows it.
    void completeDownload(int silence)
    {
        script.needInstall = true;
        script.silence = silence;
    }
    bool prompted() const { return ui->called(L"ShowVersionReminder"); }
    bool handedOver() const
    {
        // Both texts must stand at the very start and include the bar. "-forceupdate|..." counts
        // as a hand-over, while "-forcevantalk", which starts an updater for a forced check, does
        // not.
        for (const auto& s : starts)
            if (s.parameters.find(L"-normalupdate|") == 0 || s.parameters.find(L"-forceupdate|") == 0) return true;
        return false;
    }
    // Product starts are real processes that write their own records, so they appear here and not
    // in `starts`. They also appear with a delay, which is why tests that expect one wait for it.
    std::vector<standin::Record> productStarts() const
    {
        return standin::readRecords(standin::recordPath(root.path(), L"Quelo.exe"));
    }
};

// One row of the decision table: the run mode in `args`, the silence of the finished download, and
// whether reminding is still on (`remain`) or the path is ignored. The outcome is a prompt, a
// hand-over, both or neither.
struct DecisionCase {
    const wchar_t* name;
    const wchar_t* args;
    int silence;
    bool remain;
    bool ignored;
    bool expectPrompt;
    bool expectHandOver;
    const wchar_t* expectLog; // may be null
};

class CompleteDownloadDecision : public CheckRun, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(CompleteDownloadDecision, PromptsAndHandsOverAsTheRunModeSays)
{
    const DecisionCase& c = GetParam();
    completeDownload(c.silence);
    make(c.args);
    // Both changes go to the core that make() has just created; made earlier they would be lost
    // with the old core.
    if (!c.remain) ctrl->core().clearRemind();
    if (c.ignored) ctrl->core().addIgnored(L"5.1");
    ctrl->_doNormalUpdate();
    EXPECT_EQ(prompted(), c.expectPrompt) << joined(ui->calls());
    EXPECT_EQ(handedOver(), c.expectHandOver);
    // Expected in every row, also where the run ends without a prompt: the server is asked about
    // the install even if the path is ignored or reminding is off.
    EXPECT_TRUE(script.called(L"checkForInstall 05010000 r-77 s-88"));
    if (c.expectLog) EXPECT_TRUE(log->has(c.expectLog)) << joined(log->lines());
    // The client's own check runs never start the product.
    if (ctrl->commandLine().bCheck) EXPECT_TRUE(productStarts().empty());
}

// How silence and mode combine: at 2 a "-quelo" run hands over without asking, while a timer check
// asks first. At 1 a timer check stays quiet and does nothing, but a manual check asks. At 0 a
// "-quelo" run asks. The ignore list stops timer and "-quelo" runs, not manual ones. The default
// answers accept the prompt, so a row that prompts also hands over. The names become test names,
// so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteDownloadDecision,
    ::testing::Values(DecisionCase{L"TimerSilenceOne", L"-check -timer", 1, true, false, false, false,
                                   L"CUpdateCtrl::CheckForContinue, silence mode when timer check"},
                      DecisionCase{L"TimerRemainZero", L"-check -timer", 2, false, false, false, false,
                                   L"CUpdateCtrl::CheckForContinue, Not need to remind"},
                      DecisionCase{L"TimerSilenceTwoAsks", L"-check -timer", 2, true, false, true, true, nullptr},
                      DecisionCase{L"NormalSilenceTwo", L"-quelo", 2, true, false, false, true,
                                   L"CUpdateCtrl::_doNormalUpdate, PrepareInstall OK.\n"},
                      DecisionCase{L"NormalSilenceZeroAsks", L"-quelo", 0, true, false, true, true, nullptr},
                      DecisionCase{L"ManualAsksEvenWhenSilent", L"-check", 1, true, false, true, true, nullptr},
                      DecisionCase{L"NormalIgnored", L"-quelo", 2, true, true, false, false,
                                   L"CUpdateCtrl::CheckForContinue, In ignored list"},
                      DecisionCase{L"TimerIgnored", L"-check -timer", 2, true, true, false, false,
                                   L"CUpdateCtrl::CheckForContinue, In ignored list"},
                      DecisionCase{L"ManualIgnoredAsksAllTheSame", L"-check", 2, true, true, true, true, nullptr}),
    [](const ::testing::TestParamInfo<DecisionCase>& i) { return narrow(i.param.name); });

TEST_F(CheckRun, HandOverStartsTheCopyWithTheInstallSyntaxAndEmptiesTheStartArea)
{
    completeDownload(2);
    make(L"-quelo");
    // The doubled separator before "updatefiles" is deliberate: the path is compared as text
    // further down, so it must be spelled exactly as the core joins it.
    const std::wstring startArea = ctrl->core().params().strDataPath + L"\\start_temp\\\\updatefiles\\";
    // A leftover of an earlier hand-over, which this one has to clear away.
    ASSERT_TRUE(createFolderTree(startArea + L"{old}"));
    ASSERT_TRUE(writeFile(startArea + L"{old}\\quelolauncher.exe", "old copy"));
    ctrl->_doNormalUpdate();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].verb, L"runas");
    const UpdateParam& p = ctrl->core().params();
    EXPECT_EQ(starts[0].parameters,
              L"-normalupdate|" + p.strBaseVersionPath + L"|" + p.strDataPath + L"|-reqid0|-serialid0");
    // The content shows that the started file is a copy of the program set in make().
    EXPECT_EQ(readFileOrEmpty(starts[0].file), "MZ");
    // Going up two levels means the copy lies in a subfolder of its own: start area, subfolder,
    // file.
    EXPECT_EQ(parentFolder(folderOf(starts[0].file)), startArea);
    EXPECT_FALSE(exists(startArea + L"{old}"));
    // The install run claims the installation itself.
    EXPECT_EQ(ctrl->core().events().installEvent(), nullptr);
}

TEST_F(CheckRun, NormalUpdateWhileTheProductRunsStartsItAgainInsteadOfInstalling)
{
    completeDownload(2);
    ASSERT_TRUE(standin::installProduct(root / L"Quelo.exe"));
    Process product;
    // The first product writes to "first.txt" instead of the default record, so the default record
    // can only come from the start that the run makes. The timeout ends this process even if the
    // test fails to.
    ASSERT_TRUE(startProcess(root / L"Quelo.exe", L"--timeout=20000 --record=" + quoted(root / L"first.txt"), product));
    EndOnExit end{product};
    // The product must be fully up before the run looks for it; otherwise the run could take it
    // for not running and install.
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(root / L"first.txt").has(L"window"); }));
    make(L"-quelo");
    ctrl->_doNormalUpdate();
    EXPECT_FALSE(handedOver());
    EXPECT_FALSE(prompted());
    const std::wstring record = standin::recordPath(root.path(), L"Quelo.exe");
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(record).has(L"commandLine"); }));
    const standin::Record started = standin::readRecord(record);
    // The product started here runs until it is ended.
    if (const quelo::ScopedHandle h{
            ::OpenProcess(PROCESS_TERMINATE, FALSE, std::wcstoul(started.get(L"start").c_str(), nullptr, 10))}) {
        ::TerminateProcess(h.get(), 0);
    }
    EXPECT_EQ(started.get(L"commandLine"), L"-l -skipupdate");
    // The run lets other updaters in.
    EXPECT_EQ(ctrl->core().events().startEvent(), nullptr);
}

TEST_F(CheckRun, DecliningWithTheOptionListsThePathAndLaterRunsDoNotAsk)
{
    completeDownload(0);
    UiAnswers declined;
    // Answer 2 declines the reminder. The option alongside it makes the refusal lasting by putting
    // the path on the ignore list.
    declined.reminder = 2;
    declined.reminderOption = 1;
    make(L"-quelo", declined);
    ctrl->_doNormalUpdate();
    EXPECT_TRUE(prompted());
    EXPECT_FALSE(handedOver());
    EXPECT_TRUE(ctrl->core().ignoreList().contains(L"5.1"));

    // A new controller with the default, accepting answers. If the prompt came up, it would lead
    // to a hand-over, so its absence shows that the ignore list outlived the first controller.
    make(L"-quelo");
    ctrl->_doNormalUpdate();
    EXPECT_FALSE(prompted());
    EXPECT_TRUE(log->has(L"CUpdateCtrl::CheckForContinue, In ignored list"));
}

TEST_F(CheckRun, DecliningWithoutTheOptionListsNothing)
{
    completeDownload(0);
    UiAnswers declined;
    declined.reminder = 2;
    make(L"-quelo", declined);
    ctrl->_doNormalUpdate();
    EXPECT_FALSE(handedOver());
    EXPECT_TRUE(ctrl->core().ignoreList().entries().empty());
}

TEST_F(CheckRun, ManualCheckWhileAnotherUpdaterDownloadsShowsNoNewVersionAtOnce)
{
    // Holding the event named after this root makes the run believe that another updater is
    // downloading. The handle has to stay open until the run is over.
    ScopedHandle otherDownload = createOwnedEvent(eventName(kDownloadEventPrefix, root.path()));
    ASSERT_TRUE(otherDownload.valid());
    completeDownload(2);
    make(L"-check");
    ctrl->_doNormalUpdate();
    EXPECT_EQ(ui->calls(), (std::vector<std::wstring>{L"OnCheckResult", L"ShowCheckDialog"}));
    // No worker was called, so the answer was given without asking the server.
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_doNormalUpdate, another quelolauncher.exe is downloading."));
}

TEST_F(CheckRun, MissingProductModuleEndsATimerCheckWithoutAnyDialog)
{
    ASSERT_TRUE(::DeleteFileW((base + L"queloversion.dll").c_str()));
    completeDownload(2);
    make(L"-check -timer");
    ctrl->_doNormalUpdate();
    EXPECT_TRUE(ui->calls().empty());
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(log->has(L"CUpdateCtrl::_doNormalUpdate, queloversion.dll initialize fail."));
}

TEST_F(CheckRun, MissingProductModuleInANormalUpdateAsksForTheFullUpdate)
{
    ASSERT_TRUE(::DeleteFileW((base + L"queloversion.dll").c_str()));
    UiAnswers refuse;
    refuse.lowVersion = 2;
    make(L"-quelo", refuse);
    ctrl->_doNormalUpdate();
    EXPECT_TRUE(ui->called(L"ShowLowVersionHint"));
    // The switch to a forced full update is made even though the dialog was refused. The refusal
    // shows in the missing asynchronous check below.
    EXPECT_TRUE(ctrl->commandLine().bForce);
    EXPECT_EQ(ctrl->core().params().uPatchMode, kPatchModeFull);
    EXPECT_TRUE(log->has(L"dlgLowVer.DoModal return.\n"));
    EXPECT_FALSE(script.called(L"CheckNewVersion async"));
}

// A server answer to the install question: 214 stands for "not now", 204 for a withdrawn version.
// A withdrawn version in a timer check is tested separately, because that run goes on to check
// again.
struct PermissionCase {
    const wchar_t* name;
    const wchar_t* args;
    unsigned int permission;
    bool expectProductStart;
};

class InstallPermission : public CheckRun, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(InstallPermission, NotNowOrWithdrawnStartsTheProductOnlyOutsideTheClientsChecks)
{
    const PermissionCase& c = GetParam();
    completeDownload(2);
    script.installPermission = c.permission;
    make(c.args);
    ctrl->_doNormalUpdate();
    EXPECT_FALSE(handedOver());
    EXPECT_FALSE(prompted());
    if (c.expectProductStart) {
        // The size test comes first so that element 0 exists when it is read. Waiting for "end"
        // makes sure the record is complete and the product has finished with the root.
        ASSERT_TRUE(waitFor([&] { return productStarts().size() == 1 && productStarts()[0].has(L"end"); }));
        EXPECT_EQ(productStarts()[0].get(L"commandLine"), L"-l -skipupdate");
    } else {
        ::Sleep(200);
        EXPECT_TRUE(productStarts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallPermission,
                         ::testing::Values(PermissionCase{L"NotNowTimer", L"-check -timer", 214, false},
                                           PermissionCase{L"NotNowNormal", L"-quelo", 214, true},
                                           PermissionCase{L"WithdrawnNormal", L"-quelo", 204, true}),
                         [](const ::testing::TestParamInfo<PermissionCase>& i) { return narrow(i.param.name); });

// The ways a "-quelo" run can end. A `checkError` of 0 means the check itself succeeds. Only the
// row with a complete download that is not ignored hands over; the other four must start the
// product exactly once.
struct EndCase {
    const wchar_t* name;
    bool complete; // a complete download of silence 2 waits
    bool ignored;  // its Path is in the ignore list
    bool offers;   // the check offers a new version, which is then downloaded
    unsigned int checkError;
    bool expectHandOver;
};

class NormalUpdateEnd : public CheckRun, public ::testing::WithParamInterface<EndCase> {};

// The product launcher hands its start over with "-quelo" and ends: the run then starts the
// product once, unless it handed an install over (whose run starts it).
TEST_P(NormalUpdateEnd, AHandedOverStartEndsWithTheProductOrAnInstall)
{
    const EndCase& c = GetParam();
    if (c.complete) completeDownload(2);
    script.offersVersion = c.offers;
    script.checkError = c.checkError;
    make(L"-quelo");
    if (c.ignored) ctrl->core().addIgnored(L"5.1");
    ctrl->_doNormalUpdate();
    EXPECT_EQ(handedOver(), c.expectHandOver);
    // The recording starter runs no install, so nothing else would start the product here. A
    // record would mean that the run had started it in addition to handing over.
    if (c.expectHandOver) {
        EXPECT_TRUE(productStarts().empty());
        return;
    }
    ASSERT_TRUE(waitFor([&] { return productStarts().size() == 1 && productStarts()[0].has(L"end"); }));
    EXPECT_EQ(productStarts()[0].get(L"commandLine"), L"-l -skipupdate");
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalUpdateEnd,
                         ::testing::Values(EndCase{L"NoNewVersion", false, false, false, 0, false},
                                           EndCase{L"ServerUnreachable", false, false, false, 100, false},
                                           EndCase{L"NewVersionDownloadedForLater", false, false, true, 0, false},
                                           EndCase{L"CompleteDownloadIgnored", true, true, false, 0, false},
                                           EndCase{L"CompleteDownloadHandedOver", true, false, false, 0, true}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return narrow(i.param.name); });

TEST_F(CheckRun, WithdrawnDownloadInATimerCheckChecksAgainAndDropsTheState)
{
    completeDownload(2);
    script.installPermission = 204;
    make(L"-check -timer");
    // The path depends on the data folder in the parameters, so the file can be placed only after
    // make(), but it must be there before the run.
    const std::wstring state = ctrl->core().params().strDataPath + L"\\updatefiles\\dlstate.xml";
    ASSERT_TRUE(createFolderTree(folderOf(state)));
    ASSERT_TRUE(writeFile(state, "<version/>"));
    ctrl->_doNormalUpdate();
    EXPECT_FALSE(exists(state));
    EXPECT_TRUE(script.called(L"CheckNewVersion sync"));
}

TEST_F(CheckRun, TimerCheckDownloadsANewVersionAndReportsTheDownloadTime)
{
    script.offersVersion = true;
    // The value of "-uid" arrives in the check request as `uid`, that of "-sid" as `cid`.
    make(L"-check -timer -uid12 -sid34");
    ctrl->_doNormalUpdate();
    EXPECT_TRUE(script.called(L"CheckNewVersion sync"));
    EXPECT_TRUE(script.called(L"DownloadInit 05010000 r-1 n-1"));
    EXPECT_EQ(script.lastCheck.f, 0);
    EXPECT_EQ(script.lastCheck.uid, 12);
    EXPECT_EQ(script.lastCheck.cid, 34);
    EXPECT_FALSE(handedOver()); // a later run installs it
    EXPECT_EQ(ctrl->core().GetStatusCode(), static_cast<unsigned int>(US_DownloadOk));
    std::lock_guard<std::mutex> g(script.lock);
    ASSERT_EQ(script.reports.size(), 1u);
    EXPECT_EQ(script.reports[0].success, 1);
    EXPECT_EQ(script.reports[0].status, 900u);
    EXPECT_EQ(script.reports[0].r, L"r-1");
    EXPECT_EQ(script.reports[0].tv, L"05010000");
    EXPECT_EQ(script.reports[0].uid, 12);
    ASSERT_EQ(script.experiences.size(), 1u);
    EXPECT_EQ(script.experiences[0].ci, 2501);
    // rfind with position 0 tests for a prefix. The measured time after it differs from run to
    // run, so it is not compared.
    EXPECT_EQ(script.experiences[0].detail.rfind(L"{\"download\":", 0), 0u) << narrow(script.experiences[0].detail);
}

TEST_F(CheckRun, FailedCheckSendsOneFailureReportAndNoDownload)
{
    script.checkError = 101;
    make(L"-check -timer");
    ctrl->_doNormalUpdate();
    EXPECT_FALSE(script.called(L"DownloadStart"));
    std::lock_guard<std::mutex> g(script.lock);
    ASSERT_EQ(script.reports.size(), 1u);
    // The error code of the check becomes the status of the report unchanged.
    EXPECT_EQ(script.reports[0].status, 101u);
    EXPECT_EQ(script.reports[0].detail, L"[UE_Check4Update] scripted");
}

TEST_F(CheckRun, ManualCheckWithOkDownloadsAndHandsOverWithTheManualFlag)
{
    script.offersVersion = true;
    make(L"-check");
    ctrl->_doNormalUpdate();
    EXPECT_TRUE(script.called(L"CheckNewVersion async"));
    EXPECT_TRUE(ui->called(L"CheckDialogOK"));
    ASSERT_EQ(starts.size(), 1u);
    // The leading bar makes sure the flag is a field of its own and not part of a path.
    EXPECT_NE(starts[0].parameters.find(L"|-manual"), std::wstring::npos);
    // A manual check reports no timing.
    std::lock_guard<std::mutex> g(script.lock);
    EXPECT_TRUE(script.experiences.empty());
}

TEST_F(CheckRun, ForcedIconicUpdateDownloadsWithoutDialogsAndHandsOverForced)
{
    script.offersVersion = true;
    script.needInstall = true;
    make(L"-forcevantalk -iconic");
    ctrl->DoForceUpdate();
    EXPECT_TRUE(script.called(L"CheckNewVersion sync"));
    EXPECT_TRUE(ui->calls().empty() || !ui->called(L"ShowDownloadDialog"));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].parameters.rfind(L"-forceupdate|", 0), 0u);
    // A forced check sends 1 here, the timer check above sends 0.
    EXPECT_EQ(script.lastCheck.f, 1);
}

TEST_F(CheckRun, ForcedUpdateWithDialogsStartsTheDownloadFromTheCheckResult)
{
    script.offersVersion = true;
    script.needInstall = true;
    make(L"-forcevantalk");
    ctrl->DoForceUpdate();
    EXPECT_TRUE(ui->called(L"ShowDownloadDialog"));
    // The check result starts the download by itself; the user does not have to confirm the new
    // version first.
    EXPECT_TRUE(log->has(L"CUpdateCtrl::ShowCheckRlt, do auto download.\n"));
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(CheckRun, SecondDownloadStartInOneProcessIsRefused)
{
    script.offersVersion = true;
    make(L"-check -timer");
    // The check has to come first, because it supplies the version that StartDownload fetches.
    ctrl->core().StartCheck(false);
    EXPECT_TRUE(ctrl->core().StartDownload());
    EXPECT_FALSE(ctrl->core().StartDownload());
    EXPECT_TRUE(log->has(L"CUpdateCore::StartDownload, M2 is exist."));
}

TEST_F(CheckRun, ADownloadReportingWhileTheRunEndsIsReportedWithoutANewWorker)
{
    script.offersVersion = true;
    script.downloadReportsAtRelease = true;
    make(L"-check -timer");
    ctrl->core().StartCheck(false);
    ASSERT_TRUE(ctrl->core().StartDownload());
    // Taken before the release, so that a download worker made while the controller is being
    // destroyed would raise the count.
    const int made = script.installersMade;
    ctrl.reset();
    // The released workers are not made again for the report that comes in during the release.
    EXPECT_EQ(script.installersMade, made);
    std::lock_guard<std::mutex> g(script.lock);
    ASSERT_EQ(script.reports.size(), 1u);
    EXPECT_EQ(script.reports[0].success, 1);
}

TEST_F(CheckRun, StartCheckWhileCheckingStartsNothing)
{
    make(L"-check -timer");
    ctrl->core().setUpdateState(USt_Checking);
    // Returns true although nothing is started: a check already under way counts as success for
    // the caller.
    EXPECT_TRUE(ctrl->core().StartCheck(true));
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(CheckRun, WorkerOperationsWithoutTheirWorkerDoNothing)
{
    make(L"-check -timer");
    CUpdateCore& core = ctrl->core();
    core.CancelCheck();
    core.CancelDownload();
    core.PauseDownload();
    core.ResumeDownload();
    core.StopInstall();
    EXPECT_TRUE(script.calls.empty());
    // The cancel and pause calls must not create a worker merely to stop it.
    EXPECT_EQ(core.checker(), nullptr);
}

// One row of the choice between "runas" and "open". From major version 6 on it is "runas" even if
// the folder is writable. On version 5 it is "runas" only for a forced install into an unwritable
// folder, so XpNormal, unwritable but not forced, still gets "open".
struct ElevationCase {
    const wchar_t* name;
    DWORD major;
    bool force;
    bool writableNewFolder;
    bool expectRunas;
};

class Elevation : public CheckRun, public ::testing::WithParamInterface<ElevationCase> {};

TEST_P(Elevation, RunasOnNewerSystemsAndForUnwritableForcedInstallsOnOlderOnes)
{
    const ElevationCase& c = GetParam();
    make(c.force ? L"-forcevantalk" : L"-quelo");
    // This is a copy, so the changed folder reaches the core only through SetParam.
    UpdateParam p = ctrl->core().params();
    // A file where the new version folder should be cannot hold a folder: not writable.
    p.strNewVersionPath = root / (c.writableNewFolder ? L"5.1\\" : L"blocked\\");
    if (!c.writableNewFolder) ASSERT_TRUE(writeFile(root / L"blocked", "x"));
    ctrl->core().SetParam(p);
    ctrl->core().setOsVersionQuery([&] { return OsVersion{c.major, 1, L"Service Pack 3"}; });
    ASSERT_TRUE(ctrl->core().PrepareInstall(nullptr, false, false, false));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].verb, c.expectRunas ? L"runas" : L"open");
    // Whatever was done to find out if the folder is writable must leave no file behind in it.
    if (c.writableNewFolder && c.force && c.major == 5) EXPECT_TRUE(namesIn(p.strNewVersionPath).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Elevation,
                         ::testing::Values(ElevationCase{L"XpForcedWritable", 5, true, true, false},
                                           ElevationCase{L"XpForcedNotWritable", 5, true, false, true},
                                           ElevationCase{L"XpNormal", 5, false, false, false},
                                           ElevationCase{L"Win7Normal", 6, false, true, true}),
                         [](const ::testing::TestParamInfo<ElevationCase>& i) { return narrow(i.param.name); });

TEST_F(CheckRun, InstallSyntaxOfAManualFirstUpdate)
{
    make(L"-check");
    const UpdateParam& p = ctrl->core().params();
    // The arguments are manual, timer and first, in that order. Each one that is true adds its
    // flag at the end, so (true, false, true) gives "|-manual|-first".
    EXPECT_EQ(ctrl->core().installParameters(true, false, true),
              L"-normalupdate|" + p.strBaseVersionPath + L"|" + p.strDataPath + L"|-reqid0|-serialid0|-manual|-first");
    EXPECT_EQ(ctrl->core().installParameters(false, true, false),
              L"-normalupdate|" + p.strBaseVersionPath + L"|" + p.strDataPath + L"|-reqid0|-serialid0|-timer");
}

TEST_F(CheckRun, LaunchUpdateParameters)
{
    make(L"-check");
    // The first argument adds "-forcevantalk" and the second "-integrated", separated by a space
    // when both are set. The program started is the one in the given root, not the copy set in
    // make(), and the verb stays "open" even on version 6.
    ctrl->core().LaunchUpdate(true, false, root.path());
    ctrl->core().LaunchUpdate(true, true, root.path());
    ctrl->core().LaunchUpdate(false, true, root.path());
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].parameters, L"-forcevantalk");
    EXPECT_EQ(starts[1].parameters, L"-forcevantalk -integrated");
    EXPECT_EQ(starts[2].parameters, L"-integrated");
    EXPECT_EQ(starts[0].file, root / L"quelolauncher.exe");
    EXPECT_EQ(starts[0].verb, L"open");
}

TEST_F(CheckRun, FailedCopyIntoTheStartAreaFailsTheHandOverWithTheSystemError)
{
    make(L"-quelo");
    ctrl->core().setProgramFile(root / L"missing.exe");
    DWORD error = 0;
    // The copy is made before the start, so when it fails the starter is not called and the system
    // error reaches the caller through the pointer. Other tests pass null there when they do not
    // need the error.
    EXPECT_FALSE(ctrl->core().PrepareInstall(&error, false, false, false));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(starts.empty());
}

TEST_F(CheckRun, HandOverWaitsForTheInstallRunsStartSignal)
{
    completeDownload(2);
    make(L"-quelo");
    ctrl->core().setStartSignalWaitMs(3000);
    // The "install run" sets the check run's start event right away.
    ctrl->core().setShellStarter([this](const std::wstring&, const std::wstring&, const std::wstring&) {
        // The signal comes while the starter is still running, before PrepareInstall can begin to
        // wait, so an event that is already set has to end the wait too.
        SingleInstance::signalStart(root.path());
        return static_cast<INT_PTR>(42);
    });
    const ULONGLONG t0 = ::GetTickCount64();
    EXPECT_TRUE(ctrl->core().PrepareInstall(nullptr, false, false, false));
    // The limit lies below the 3000 ms wait, so passing it shows that the signal ended the wait
    // and not the timeout.
    EXPECT_LT(::GetTickCount64() - t0, 2500u);
    EXPECT_FALSE(log->hasPrefix(L"CUpdateCore::PrepareInstall, quelolauncher.exe run under bin wait"));
}

} // namespace
