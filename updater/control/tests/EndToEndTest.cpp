// The whole update with real processes: an installed 4.0 of the stand-in client, a 5.1
// release made by the release builder, the test update server; the client's timer check
// downloads, the product launcher hands the silent install over, and the install run
// switches, moves the root programs, starts 5.1 and reports.
#include "common/Path.h"
#include "common/Handle.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "testsupport/e2e/InstallLayout.h"
#include "testsupport/e2e/ReleaseBuild.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateUtils.h"
#include "updater/base/NamedEvents.h"
#include <gtest/gtest.h>
#include <shellapi.h>

using namespace quelo;
using namespace quelo::test;

namespace {

constexpr DWORD kRunMs = 60000;

class EndToEnd : public ::testing::Test {
protected:
    TempFolder work{L"e2e"};
    std::wstring root = work / L"Quelo\\";
    std::wstring next = work / L"next\\5.1\\";
    std::wstring release = work / L"release\\";
    std::wstring data;
    UpdateServer server;
    std::vector<std::wstring> env;

    void SetUp() override
    {
        ASSERT_TRUE(e2e::layOutInstalledVersion(binFolder(), root));
        ASSERT_TRUE(e2e::layOutNextVersion(binFolder(), next));
        data = updateDataFolder(root);
        ASSERT_NO_FATAL_FAILURE(buildRelease(false));
    }
    void TearDown() override
    {
        // Whatever the runs left running from the test's folders ends with the test.
        e2e::endProcessesUnder(work.path(), 10000);
        e2e::endProcessesUnder(data, 10000);
        removeTree(data);
    }

    // The release builder on the host, as a publisher runs it.
    void buildRelease(bool withPatch)
    {
        std::string output;
        ASSERT_TRUE(e2e::buildRelease(root + e2e::kOldDir, next, release, work.path(), withPatch, output)) << output;
    }

    // The server: a new version offered with silence `silence`, install allowed with
    // `installStatus`, the release folder as the download host, reports answered.
    void startServer(int silence, int installStatus = 200)
    {
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(setRoutes(silence, installStatus));
        env = {L"QUELO_UPDATE_HOST=" + server.host(), L"QUELO_RULE_HOST=" + server.refusingHost(),
               L"no_proxy=127.0.0.1,localhost"};
    }
    bool setRoutes(int silence, int installStatus)
    {
        const std::string host = narrow(server.host());
        return server.setRoutes({
            Route::reply("/check4update", 200,
                         "updateV2.xml\r\nr=R100\r\nn=N200\r\ns=" + std::to_string(silence) + "\r\ncdnl=" + host +
                             "\r\n"),
            Route::reply("/check4install", installStatus, ""),
            Route::reply("/report", 200, ""),
            Route::reply("/ci/report", 200, ""),
            Route::files("/", release),
        });
    }

    DWORD run(const std::wstring& program, const std::wstring& args)
    {
        return runProcess(program, args, kRunMs, L"", env);
    }
    // A check run whose prompts answer `answers` ("key=value" lines of the UI's answer file);
    // the UI calls it made are returned.
    std::vector<std::string> runAnswering(const std::wstring& args, const std::string& answers)
    {
        const std::wstring answerFile = work / L"answers.txt";
        const std::wstring record = work / L"ui.txt";
        writeFile(answerFile, answers);
        ::DeleteFileW(record.c_str());
        std::vector<std::wstring> e = env;
        e.push_back(L"QUELO_UI_ANSWERS=" + answerFile);
        e.push_back(L"QUELO_UI_RECORD=" + record);
        Process p;
        EXPECT_TRUE(startProcess(root + L"quelolauncher.exe", args, p, L"", e));
        EXPECT_EQ(p.wait(kRunMs), 0u);
        lastPid = p.pid;
        std::vector<std::string> calls;
        const std::string text = readFileOrEmpty(record);
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            calls.push_back(text.substr(at, end - at));
        return calls;
    }
    static bool hasCall(const std::vector<std::string>& calls, const std::string& prefix)
    {
        for (const auto& c : calls)
            if (c.rfind("call=" + prefix, 0) == 0) return true;
        return false;
    }
    // A complete download of silence `silence` from a first timer check.
    void downloadSilently(int silence)
    {
        ASSERT_NO_FATAL_FAILURE(startServer(silence));
        EXPECT_EQ(run(root + L"quelolauncher.exe", L"-check -timer"), 0u);
        ASSERT_NE(stateFile().find("<state flag=\"ok\"/>"), std::string::npos) << narrow(log());
        server.clearRequests();
    }
    DWORD lastPid = 0;
    // The log lines of the last runAnswering run.
    std::wstring lastLog()
    {
        std::wstring out;
        const std::wstring text = log();
        const std::wstring tag = L"] [" + std::to_wstring(lastPid) + L":";
        for (size_t at = 0, end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2) {
            const std::wstring line = text.substr(at, end - at);
            if (line.find(tag) != std::wstring::npos) out += line + L"\n";
        }
        return out;
    }
    bool handedOver()
    {
        return lastLog().find(L"CUpdateCtrl::_doNormalUpdate, PrepareInstall OK.") != std::wstring::npos;
    }
    std::wstring currentVersion()
    {
        CUpdateUtils utils;
        utils.loadConfig(root.c_str());
        std::wstring no, folder;
        utils.GetCurrentVersion(no, folder);
        return folder;
    }
    std::string stateFile() { return readFileOrEmpty(data + L"updatefiles\\dlstate.xml"); }
    std::vector<std::string> targetsStartingWith(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& t : server.requestTargets())
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }
    // What every process wrote to the shared update log since the test began.
    std::wstring log()
    {
        const std::string bytes = readFileOrEmpty(sharedLog);
        if (bytes.size() <= logStart) return {};
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + logStart), (bytes.size() - logStart) / 2);
    }
    // The updater processes write the shared log of the application-data update folder.
    std::wstring sharedLog = updateFolder() + L"Update.log";
    size_t logStart = readFileOrEmpty(sharedLog).size();
};

TEST_F(EndToEnd, TimerCheckDownloadsThenTheLauncherHandsTheSilentInstallOverAndVersionTwoRuns)
{
    ASSERT_NO_FATAL_FAILURE(startServer(1));
    EXPECT_EQ(run(root + L"quelolauncher.exe", L"-check -timer -uid7 -sid8"), 0u);
    ASSERT_NE(stateFile().find("<state flag=\"ok\"/>"), std::string::npos) << stateFile() << narrow(log());
    EXPECT_EQ(currentVersion(), root + e2e::kOldDir + L"\\") << "a timer check only downloads";
    ASSERT_EQ(targetsStartingWith("/report?").size(), 1u);
    EXPECT_EQ(queryValue(targetsStartingWith("/report?")[0], "scode"), "900");
    ASSERT_EQ(targetsStartingWith("/ci/report?").size(), 1u);
    EXPECT_NE(percentDecode(queryValue(targetsStartingWith("/ci/report?")[0], "detail")).find("{\"download\":"),
              std::string::npos);

    // A second timer check finds the complete silent download and leaves it for the launcher.
    server.clearRequests();
    EXPECT_TRUE(runAnswering(L"-check -timer", "").empty()) << "nothing is shown";
    EXPECT_NE(lastLog().find(L"CUpdateCtrl::CheckForContinue, silence mode when timer check"), std::wstring::npos)
        << narrow(lastLog());
    EXPECT_EQ(targetsStartingWith("/check4install?").size(), 1u);
    EXPECT_EQ(currentVersion(), root + e2e::kOldDir + L"\\");

    // The user starts the client: the launcher hands over to the updater instead.
    server.clearRequests();
    Process launcher;
    ASSERT_TRUE(startProcess(root + L"Quelo.exe", L"", launcher, root, env));
    EXPECT_EQ(launcher.wait(kRunMs), 1u) << "the launcher's exit code of a hand-over";
    const std::wstring mainFrame = standin::recordPath(root + e2e::kNewDir + L"\\", L"quelomainframe.dll");
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(mainFrame).has(L"return"); }, kRunMs)) << narrow(log());
    EXPECT_EQ(currentVersion(), root + e2e::kNewDir + L"\\");
    EXPECT_EQ(readFileOrEmpty(root + L"Quelo.exe"), readFileOrEmpty(binPath(L"Quelo4.exe")));
    EXPECT_FALSE(exists(root + e2e::kNewDir + L"\\Quelo4.exe")) << "the launcher moved into the root";
    EXPECT_EQ(readFileOrEmpty(root + e2e::kNewDir + L"\\res\\new.bin"), readFileOrEmpty(next + L"res\\new.bin"));
    // The old version stays as the fallback; the download is gone.
    EXPECT_TRUE(exists(root + e2e::kOldDir + L"\\quelomainframe.dll"));
    ASSERT_TRUE(waitFor([&] { return !exists(data + L"updatefiles"); }, 10000));
    // No game-lobby shortcut on this desktop: nothing registered.
    EXPECT_TRUE(standin::readRecords(standin::recordPath(root + e2e::kNewDir + L"\\", L"quelorun.exe")).empty());

    ASSERT_TRUE(waitFor([&] { return !targetsStartingWith("/ci/report?").empty(); }, 20000));
    const auto reports = targetsStartingWith("/report?");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(queryValue(reports[0], "scode"), "901");
    EXPECT_EQ(queryValue(reports[0], "s"), "1");
    EXPECT_EQ(queryValue(reports[0], "r"), "R100");
    EXPECT_EQ(queryValue(reports[0], "tv"), "05010000");
    EXPECT_NE(percentDecode(queryValue(targetsStartingWith("/ci/report?")[0], "detail")).find("{\"install\":"),
              std::string::npos);
    const std::wstring text = log();
    EXPECT_NE(text.find(L"CUpdateCtrl::_doInstall, install NO UI."), std::wstring::npos);
    EXPECT_NE(text.find(L"CUpdateCore::PrepareInstall, bPrivileged="), std::wstring::npos);
}

TEST_F(EndToEnd, NotNowFromTheServerEndsTheTimerCheckAndStartsTheProductOtherwise)
{
    ASSERT_NO_FATAL_FAILURE(startServer(2, 214));
    EXPECT_EQ(run(root + L"quelolauncher.exe", L"-check -timer"), 0u);
    ASSERT_NE(stateFile().find("<state flag=\"ok\"/>"), std::string::npos);
    server.clearRequests();
    EXPECT_EQ(run(root + L"quelolauncher.exe", L"-check -timer"), 0u);
    EXPECT_EQ(targetsStartingWith("/check4install?").size(), 1u);
    const std::wstring oldMainFrame = standin::recordPath(root + e2e::kOldDir + L"\\", L"quelomainframe.dll");
    EXPECT_FALSE(exists(oldMainFrame)) << "a client check does not start the product";

    EXPECT_EQ(run(root + L"quelolauncher.exe", L"-quelo"), 0u);
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(oldMainFrame).has(L"return"); }, kRunMs));
    EXPECT_EQ(currentVersion(), root + e2e::kOldDir + L"\\");
    EXPECT_NE(stateFile().find("<state flag=\"ok\"/>"), std::string::npos) << "the download waits for a later run";
}

TEST_F(EndToEnd, ForcedBinaryUpdateFailingTo310RestartsWithFullPackagesAndEndsOnVersionTwo)
{
    removeTree(release);
    ASSERT_NO_FATAL_FAILURE(buildRelease(true));
    // The running version differs from what the diff package was made against.
    ASSERT_TRUE(writeFile(root + e2e::kOldDir + L"\\res\\data.bin", "changed by hand"));
    ASSERT_NO_FATAL_FAILURE(startServer(1));
    Process forced;
    ASSERT_TRUE(startProcess(root + L"quelolauncher.exe", L"-forcevantalk -iconic", forced, L"", env));
    EXPECT_EQ(forced.wait(kRunMs), 0u);
    ASSERT_TRUE(waitFor([&] { return currentVersion() == root + e2e::kNewDir + L"\\"; }, 2 * kRunMs)) << narrow(log());
    const std::wstring text = log();
    EXPECT_NE(text.find(L"CUpdateCore::LaunchUpdate, strUpdateEntryFile=" + root +
                        L"quelolauncher.exe, strParam=-forcevantalk -integrated, nResult=1"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"CUpdateCtrl::DoUpdate, CmdLine=-forcevantalk -integrated, StartProc=1"), std::wstring::npos);
    ASSERT_TRUE(waitFor(
        [&] {
            for (const auto& r : targetsStartingWith("/report?"))
                if (queryValue(r, "scode") == "901") return true;
            return false;
        },
        20000));
    bool saw310 = false;
    for (const auto& r : targetsStartingWith("/report?"))
        if (queryValue(r, "scode") == "310") saw310 = true;
    EXPECT_TRUE(saw310);
    // The full packages were fetched in the second run.
    bool cab = false;
    for (const auto& t : server.requestTargets())
        if (t.find(".cab") != std::string::npos) cab = true;
    EXPECT_TRUE(cab);
}

TEST_F(EndToEnd, DecliningATimerReminderStopsTheNextRemindersAndWithTheOptionTheVersionIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(downloadSilently(2));
    // Silence 2: a timer check asks. The user declines without the option.
    auto calls = runAnswering(L"-check -timer", "reminder=2\n");
    EXPECT_TRUE(hasCall(calls, "ShowVersionReminder"));
    EXPECT_FALSE(handedOver());
    // Remain is 0 now: the next timer check does not ask.
    calls = runAnswering(L"-check -timer", "reminder=1\n");
    EXPECT_FALSE(hasCall(calls, "ShowVersionReminder"));
    EXPECT_NE(lastLog().find(L"CUpdateCtrl::CheckForContinue, Not need to remind"), std::wstring::npos);

    // A manual check asks all the same; declined with the option, the version is ignored.
    calls = runAnswering(L"-check", "reminder=2\nreminderOption=1\n");
    EXPECT_TRUE(hasCall(calls, "ShowVersionReminder"));
    EXPECT_NE(readFileOrEmpty(data + L"versionIgnore_v2.xml").find("5.1"), std::string::npos);
    // A normal update of the ignored version neither asks nor installs...
    calls = runAnswering(L"-quelo", "reminder=1\n");
    EXPECT_FALSE(hasCall(calls, "ShowVersionReminder"));
    EXPECT_NE(lastLog().find(L"CUpdateCtrl::CheckForContinue, In ignored list"), std::wstring::npos);
    EXPECT_FALSE(handedOver());
    // ...and a manual check still asks; this time the user accepts and it installs.
    calls = runAnswering(L"-check", "reminder=1\n");
    EXPECT_TRUE(hasCall(calls, "ShowVersionReminder"));
    ASSERT_TRUE(waitFor([&] { return currentVersion() == root + e2e::kNewDir + L"\\"; }, kRunMs)) << narrow(log());
}

TEST_F(EndToEnd, SilenceTwoWithoutTheProductInstallsAtOnceWhileTheRunningProductIsStartedAgain)
{
    ASSERT_NO_FATAL_FAILURE(downloadSilently(2));
    // The product runs from the root: the normal update only starts it again.
    const std::string launcher = readFileOrEmpty(root + L"Quelo.exe");
    ASSERT_TRUE(standin::installProduct(root + L"Quelo.exe"));
    Process product;
    ASSERT_TRUE(startProcess(root + L"Quelo.exe", L"--timeout=30000 --record=" + quoted(work / L"first.txt"), product));
    EndOnExit end{product};
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(work / L"first.txt").has(L"window"); }));
    auto calls = runAnswering(L"-quelo", "");
    EXPECT_FALSE(hasCall(calls, "ShowVersionReminder"));
    EXPECT_FALSE(handedOver());
    const std::wstring again = standin::recordPath(root, L"Quelo.exe");
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(again).has(L"commandLine"); }));
    EXPECT_EQ(standin::readRecord(again).get(L"commandLine"), L"-l -skipupdate");
    if (const quelo::ScopedHandle h{::OpenProcess(
            PROCESS_TERMINATE, FALSE, std::wcstoul(standin::readRecord(again).get(L"start").c_str(), nullptr, 10))}) {
        ::TerminateProcess(h.get(), 0);
    }
    product.terminate();
    product.wait(5000);

    // Without the product: no prompt, the install is handed over and 5.1 runs.
    ASSERT_TRUE(writeFile(root + L"Quelo.exe", launcher));
    calls = runAnswering(L"-quelo", "");
    EXPECT_FALSE(hasCall(calls, "ShowVersionReminder"));
    ASSERT_TRUE(waitFor([&] { return currentVersion() == root + e2e::kNewDir + L"\\"; }, kRunMs)) << narrow(log());
}

TEST_F(EndToEnd, ManualCheckWhileAnotherUpdaterDownloadsShowsNoNewVersionWithoutAsking)
{
    ASSERT_NO_FATAL_FAILURE(startServer(1));
    ScopedHandle downloading = createOwnedEvent(eventName(kDownloadEventPrefix, root));
    ASSERT_TRUE(downloading.valid());
    const auto calls = runAnswering(L"-check", "");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "call=OnCheckResult 0");
    EXPECT_EQ(calls[1], "call=ShowCheckDialog");
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(EndToEnd, MissingProductModuleEndsATimerCheckWithoutADialogOrARequest)
{
    ASSERT_NO_FATAL_FAILURE(startServer(1));
    ASSERT_TRUE(::DeleteFileW((root + e2e::kOldDir + L"\\queloversion.dll").c_str()));
    const auto calls = runAnswering(L"-check -timer", "");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(server.requestTargets().empty());
    EXPECT_NE(lastLog().find(L"CUpdateCtrl::_doNormalUpdate, queloversion.dll initialize fail."), std::wstring::npos);
}

TEST_F(EndToEnd, LauncherInUseDuringTheRootMovesIsSetAsideAndTheNewOneTakesItsName)
{
    ASSERT_NO_FATAL_FAILURE(downloadSilently(1));
    // Someone runs the root's Quelo.exe while the install run works (the hand-over closed the
    // product before; this one started afterwards).
    ASSERT_TRUE(standin::installProduct(root + L"Quelo.exe"));
    const std::string running = readFileOrEmpty(root + L"Quelo.exe");
    Process product;
    ASSERT_TRUE(startProcess(root + L"Quelo.exe", L"--ignore --timeout=60000 --record=" + quoted(work / L"running.txt"),
                             product));
    EndOnExit end{product};
    ASSERT_TRUE(waitFor([&] { return standin::readRecord(work / L"running.txt").has(L"window"); }));

    // The install run, started through the shell as the hand-over starts it.
    const std::wstring copy = work / L"start\\quelolauncher.exe";
    ASSERT_TRUE(copyFileTo(root + L"quelolauncher.exe", copy));
    const std::wstring text = L"-normalupdate|" + root + e2e::kOldDir + L"\\|" + data + L"|-reqid0|-serialid0";
    for (const auto& v : env) {
        const size_t eq = v.find(L'=');
        if (v.rfind(L"QUELO_", 0) == 0) ::SetEnvironmentVariableW(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str());
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = copy.c_str();
    info.lpParameters = text.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL started = ::ShellExecuteExW(&info);
    // The shell passes this process's environment on; the test leaves it as it found it.
    for (const auto& v : env)
        if (v.rfind(L"QUELO_", 0) == 0) ::SetEnvironmentVariableW(v.substr(0, v.find(L'=')).c_str(), nullptr);
    ASSERT_TRUE(started);
    const quelo::ScopedHandle process(info.hProcess);
    ASSERT_TRUE(process.valid());
    EXPECT_EQ(::WaitForSingleObject(process.get(), kRunMs), WAIT_OBJECT_0);

    EXPECT_EQ(currentVersion(), root + e2e::kNewDir + L"\\");
    EXPECT_EQ(readFileOrEmpty(root + L"Quelo.exe.old"), running) << "the running launcher was set aside";
    EXPECT_EQ(readFileOrEmpty(root + L"Quelo.exe"), readFileOrEmpty(binPath(L"Quelo4.exe")));
    EXPECT_NE(log().find(L"CUpdateCtrl::_moveFiles, move " + root + e2e::kNewDir + L"\\Quelo4.exe successfully."),
              std::wstring::npos);
}

} // namespace
