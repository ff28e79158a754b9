// The whole update with real processes: an installed 4.0 of the stand-in client, a 5.1
// release made by the release builder, the test update server; the client's timer check
// downloads, the product launcher hands the silent install over, and the install run
// switches, moves the root programs, starts 5.1 and reports.
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "testsupport/e2e/InstallLayout.h"
#include "testsupport/e2e/ReleaseBuild.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateUtils.h"
#include "updater/control/tests/LogCapture.h"
#include <gtest/gtest.h>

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
        // Whatever the run left running from the root ends with the test.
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
                         "updateV2.xml\r\nr=R100\r\nn=N200\r\ns=" + std::to_string(silence) + "\r\ncdnl=" + host + "\r\n"),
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
        const std::string bytes = readFileOrEmpty(logCapture.path());
        if (bytes.size() <= logStart) return {};
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + logStart), (bytes.size() - logStart) / 2);
    }
    LogCapture logCapture;
    size_t logStart = readFileOrEmpty(logCapture.path()).size();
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
    EXPECT_EQ(run(root + L"quelolauncher.exe", L"-check -timer"), 0u);
    EXPECT_NE(log().find(L"CUpdateCtrl::CheckForContinue, silence mode when timer check"), std::wstring::npos) << narrow(log());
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
    EXPECT_NE(text.find(L"CUpdateCore::LaunchUpdate, strUpdateEntryFile=" + root + L"quelolauncher.exe, strParam=-forcevantalk -integrated, nResult=1"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"CUpdateCtrl::DoUpdate, CmdLine=-forcevantalk -integrated, StartProc=1"), std::wstring::npos);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& r : targetsStartingWith("/report?"))
            if (queryValue(r, "scode") == "901") return true;
        return false;
    }, 20000));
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

} // namespace
