// The core's download start and its reports, with a real checker and downloader against the
// test server.
#include <thread>
#include "CoreFixture.h"
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "testsupport/UpdateServer.h"
#include "updater/check/CUpdateChecker.h"
#include "updater/check/VerifyKey.h"
#include "updater/download/CDownloader.h"
#include "installstate/DownloadState.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// Keeps the outcomes as strings so that a test can compare the whole sequence at once; progress is
// left out because only the outcome matters. The tests read the list after downloader.wait, when
// the notifications are over.
struct Listener : DownloadObserver {
    std::vector<std::string> events;
    void OnFinished(bool fresh) override { events.push_back(fresh ? "finished:fresh" : "finished:present"); }
    void OnProgress(int, int) override {}
    void OnError(unsigned int s) override { events.push_back("error:" + std::to_string(s)); }
};

// Puts a real checker and downloader behind the core and lets both talk to a local server. A
// download test calls setUp, then offerVersion, which fills the checker's list, and then
// StartDownload; it waits for the threads before it looks at the requests the server recorded.
class CoreNetworkTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(server.start()) << server.error();
        ::SetEnvironmentVariableW(L"QUELO_UPDATE_HOST", server.host().c_str());
        // The claim to the result report belongs to the process, and the first report spends it.
        // Without the reset a later test in the same process would send none.
        CUpdateCore::resetReportClaim();
        core->setChecker(&checker);
        core->setDownloader(&downloader);
        core->setDownloadListener(&listener);
    }
    void TearDown() override
    {
        // Cancel comes before the wait so that a test that stopped early does not leave a transfer
        // running. The experience report is awaited last, while the server still exists to answer
        // it.
        downloader.Cancel();
        downloader.wait(10000);
        core->waitExperienceReport(10000);
        ::SetEnvironmentVariableW(L"QUELO_UPDATE_HOST", nullptr);
    }
    // A package in the release folder and the version file that offers it.
    void offerVersion(const std::string& packBytes, bool publishPack = true)
    {
        ::CreateDirectoryW((server.releaseFolder() + L"pkg").c_str(), nullptr);
        // Without the package the version file still offers it, so the check succeeds and the
        // failure comes only when the package is fetched.
        if (publishPack) writeFile(server.releaseFolder() + L"pkg\\a.cab", packBytes);
        const std::string md5 = narrow(Md5Hex(packBytes));
        // The version has a Pack and no Patch, so there is something to fetch in full mode and
        // nothing in diff mode.
        const std::string file = "<Product><Version VerNo=\"5.1\" UniVer=\"05010000\" Dir=\"5.1\">"
                                 "<Pack Name=\"a.cab\" FileUrl=\"pkg/a.cab\" FileVer=\"1\" PackMD5=\"" +
                                 md5 + "\"/></Version></Product>";
        writeFile(server.releaseFolder() + L"updateV2.xml", file);
        // The answer names the version file and carries the ids R1 and N1, which the reports later
        // show as r=R1&n=N1. The download host is this same server, which delivers the files from
        // its release folder.
        server.setRoutes({Route::reply("/check4update", 200,
                                       "updateV2.xml\r\nr=R1\r\nn=N1\r\ns=0\r\ncdnl=" + narrow(server.host()) + "\r\n"),
                          Route::reply("/report", 200, "ok"), Route::reply("/ci/report", 200, "ok")});
        CheckParams p = core->MakeCheckParams();
        p.updateHosts = server.host();
        // The check is synchronous, so the version list is filled before the caller starts a
        // download.
        ASSERT_TRUE(checker.CheckNewVersion(p, false));
    }
    std::vector<std::string> targetsStartingWith(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& t : server.requestTargets())
            if (t.rfind(prefix, 0) == 0) out.push_back(t);
        return out;
    }

    UpdateServer server;
    // Objects of the test's own, not the process's instances, so no version list or download
    // carries over from another test.
    CUpdateChecker checker;
    CDownloader downloader;
    Listener listener;
};

// The default patch mode is diff, and offerVersion publishes no diff package, so a test that wants
// a real transfer has to switch to full packages.
UpdateParam fullPackages(UpdateParam p)
{
    p.uPatchMode = kPatchModeFull;
    return p;
}

TEST_F(CoreNetworkTest, AFreshDownloadEndsWith900AResultReportAndItsDuration)
{
    setUp(fullPackages(param()));
    offerVersion(std::string(5000, 'a'));
    ASSERT_TRUE(core->StartDownload());
    EXPECT_EQ(core->updateState(), USt_Downloading);
    ASSERT_TRUE(downloader.wait(20000));
    // The duration goes out on a thread of its own after the download, so waiting for the
    // downloader alone could miss the "/ci/report" request.
    ASSERT_TRUE(core->waitExperienceReport(10000));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"finished:fresh"}));
    EXPECT_EQ(core->updateState(), USt_DownloadEnded);
    EXPECT_TRUE(core->downloadOk());
    EXPECT_EQ(core->GetStatusCode(), US_DownloadOk);
    EXPECT_EQ(core->tv(), L"05010000");
    EXPECT_EQ(readFileOrEmpty(downloadFolderOf(data) + L"a.cab"), std::string(5000, 'a'));

    const auto reports = targetsStartingWith("/report?");
    ASSERT_EQ(reports.size(), 1u);
    const std::string& r = reports[0];
    // Comparing from position 0 also fixes the order of the parameters up to guid, whose value
    // depends on the machine.
    EXPECT_EQ(r.rfind("/report?r=R1&n=N1&s=1&sv=00000000&tv=05010000&guid=", 0), 0u) << r;
    EXPECT_EQ(queryValue(r, "scode"), "900");
    EXPECT_EQ(queryValue(r, "um"), "2");
    // Starts as true so that the expectation below holds only if queryValue itself finds no t. The
    // ids came from the check, so the report needs no time stamp.
    bool found = true;
    queryValue(r, "t", &found);
    EXPECT_FALSE(found);
    const auto timing = targetsStartingWith("/ci/report?");
    ASSERT_EQ(timing.size(), 1u);
    EXPECT_EQ(timing[0].rfind("/ci/report?ci=2501&r=R1&n=N1&sv=00000000&tv=05010000&um=2&detail=", 0), 0u) << timing[0];
    const std::string detail = percentDecode(queryValue(timing[0], "detail"));
    // Only the key is compared, since the measured duration differs from run to run.
    EXPECT_EQ(detail.rfind("{\"download\":", 0), 0u) << detail;
    EXPECT_TRUE(log->hasPrefix(L"CUpdateCore::StartDownload, tick=[download, "));
}

TEST_F(CoreNetworkTest, ADownloadThatEndsAtOnceLeavesTheEndedState)
{
    setUp(fullPackages(param()));
    offerVersion(std::string(100, 'f'));
    ASSERT_TRUE(core->StartDownload());
    ASSERT_TRUE(downloader.wait(20000));
    core->waitExperienceReport(10000);
    // A second core (another program folder, so another M2) finds everything present: its
    // download thread finishes at once, possibly before StartDownload returns.
    auto second = std::make_unique<CUpdateCore>(root / L"second\\");
    // The same data folder as the first core, so a.cab is already there when the second download
    // looks for it.
    second->SetParam(fullPackages(param()));
    CDownloader again;
    second->setChecker(&checker);
    second->setDownloader(&again);
    ASSERT_TRUE(second->StartDownload());
    ASSERT_TRUE(again.wait(20000));
    // If the end notification comes before StartDownload returns, the ended state must survive. A
    // late write of the downloading state would show here.
    EXPECT_EQ(second->updateState(), USt_DownloadEnded);
    EXPECT_TRUE(second->downloadOk());
}

TEST_F(CoreNetworkTest, ASecondStartInTheSameProcessFindsM2)
{
    setUp(fullPackages(param()));
    offerVersion(std::string(100, 'b'));
    ASSERT_TRUE(core->StartDownload());
    ASSERT_TRUE(downloader.wait(20000));
    // The first transfer has ended, yet the core still refuses a second start.
    EXPECT_FALSE(core->StartDownload());
    EXPECT_TRUE(log->has(L"CUpdateCore::StartDownload, M2 is exist."));
}

TEST_F(CoreNetworkTest, NoHostsOrNoVersionMeansNoDownload)
{
    // No check has run, so the checker's list is empty. The start is refused before anything
    // reaches the server, reports included.
    setUp();
    EXPECT_FALSE(core->StartDownload()) << "the checker offers nothing";
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(CoreNetworkTest, DiffModeWithoutADiffPackageIsNothingToFetchNotASuccess)
{
    setUp(); // patch mode 1, and the version offers no Patch
    offerVersion(std::string(100, 'e'));
    // The start itself succeeds, because the thread finds out only later that there is nothing to
    // fetch. The outcome comes as error 201, not as a finished download.
    ASSERT_TRUE(core->StartDownload());
    ASSERT_TRUE(downloader.wait(20000));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"error:201"}));
    EXPECT_FALSE(core->downloadOk());
    EXPECT_EQ(core->GetStatusCode(), 201u);
}

TEST_F(CoreNetworkTest, AFailedDownloadReportsItsStatusAndEncodedDetail)
{
    setUp(fullPackages(param()));
    offerVersion(std::string(100, 'c'), false); // the package is missing: 404 on every attempt
    ASSERT_TRUE(core->StartDownload());
    ASSERT_TRUE(downloader.wait(20000));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"error:203"}));
    EXPECT_EQ(core->GetStatusCode(), 203u);
    EXPECT_EQ(core->detail().rfind(L"[UE_HttpSocket]", 0), 0u);
    const auto reports = targetsStartingWith("/report?");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(queryValue(reports[0], "s"), "0");
    EXPECT_EQ(queryValue(reports[0], "scode"), "203");
    // The detail travels as percent-encoded UTF-8, so it is percent-decoded first and then widened
    // before the comparison.
    EXPECT_EQ(Utf8ToWide(percentDecode(queryValue(reports[0], "detail"))), core->detail());
    // A duration is reported only for a download that succeeded.
    EXPECT_TRUE(targetsStartingWith("/ci/report?").empty());
}

TEST_F(CoreNetworkTest, ACancelledDownloadSendsNoReport)
{
    setUp(fullPackages(param()));
    offerVersion(std::string(300000, 'd'));
    Route stall = Route::files("/pkg/*", server.releaseFolder() + L"pkg\\");
    // The server stops after 1000 of the 300000 bytes, so the download cannot finish before the
    // cancel arrives.
    stall.stallAfter = 1000;
    server.setRoutes({stall, Route::reply("/report", 200, "ok")});
    ASSERT_TRUE(core->StartDownload());
    // The cancel has to meet a transfer under way. The test therefore waits for the package
    // request and then a little longer, so that the transfer reaches the stall.
    ASSERT_TRUE(waitFor([&] { return !targetsStartingWith("/pkg/").empty(); }, 5000));
    ::Sleep(200);
    core->CancelDownload();
    // The limit is short on purpose: the cancel has to end a transfer that is waiting for data
    // which never comes.
    ASSERT_TRUE(downloader.wait(5000));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"error:202"}));
    EXPECT_EQ(core->GetStatusCode(), 202u);
    EXPECT_TRUE(targetsStartingWith("/report?").empty());
}

// Sets the status by hand and calls the reports directly, with no check or download before. The
// checker therefore has no ids to offer, and the tests see where the core takes them from instead.
class SendReportTest : public CoreNetworkTest {
protected:
    void SetUp() override
    {
        CoreNetworkTest::SetUp();
        server.setRoutes({Route::reply("/report", 200, "ok"), Route::reply("/ci/report", 200, "ok")});
    }
};

TEST_F(SendReportTest, StatusesThatSendNothingStillSpendTheClaim)
{
    for (unsigned int status : {100u, 202u}) {
        CUpdateCore::resetReportClaim();
        setUp();
        core->setStatus(status);
        core->sendReport(0);
        // 203 is a status that does get reported, as the next test shows. That nothing arrives
        // here proves that the silent status before it used up the claim.
        core->setStatus(203);
        core->sendReport(0);
        EXPECT_TRUE(server.requestTargets().empty()) << status;
    }
}

TEST_F(SendReportTest, OneReportPerProcessEvenFromTwoThreads)
{
    setUp();
    core->setStatus(203);
    std::thread other([&] { core->sendReport(0); });
    core->sendReport(0);
    other.join();
    // sendReport sends on the calling thread, so after the join both calls are over and the count
    // is final, whichever thread won the claim.
    EXPECT_EQ(targetsStartingWith("/report?").size(), 1u);
}

TEST_F(SendReportTest, AnEnvironmentFailureCarriesTheFixedIdATimeStampAndTheProduct)
{
    setUp();
    core->setStatus(450);
    // Longer than the report allows: of the 1500 characters 1024 arrive.
    core->setDetail(std::wstring(1500, L'z'));
    core->sendReport(0);
    const auto reports = targetsStartingWith("/report?");
    ASSERT_EQ(reports.size(), 1u);
    const std::string& r = reports[0];
    EXPECT_EQ(queryValue(r, "r"), "999998");
    EXPECT_EQ(queryValue(r, "pid"), "quelo");
    const std::string t = queryValue(r, "t");
    ASSERT_EQ(t.size(), 14u);
    // The key is computed again from the time stamp in the report itself, so the comparison does
    // not depend on the clock.
    EXPECT_EQ(queryValue(r, "n"), narrow(MakeVerifyKey(L"quelo", L"00000000", Utf8ToWide(t))));
    EXPECT_EQ(queryValue(r, "detail"), std::string(1024, 'z'));
}

TEST_F(SendReportTest, MissingIdsAndUserComeFromTheDownloadStateAndInstallStatusesUseItsPatchMode)
{
    UpdateParam p = param();
    // The parameter says 1 and the state file below says 2, so the um of a report shows which of
    // the two was used.
    p.uPatchMode = 1;
    setUp(p);
    DownloadState rec;
    rec.setFile(downloadStateFileOf(data));
    rec.root.RID = L"fileR";
    rec.root.SID = L"fileS";
    rec.root.UID = 31;
    rec.root.PatchMode = 2;
    ::CreateDirectoryW(downloadFolderOf(data).c_str(), nullptr);
    // The core reads these values from the file on disk, so it must be written before the first
    // report.
    ASSERT_TRUE(rec.Write(true));
    struct Case {
        unsigned int status;
        // The install statuses 307 and 901 take the file's mode 2, while the download status 203
        // keeps the run's own mode 1.
        std::string um;
    } cases[] = {{307, "2"}, {901, "2"}, {203, "1"}};
    for (const auto& c : cases) {
        CUpdateCore::resetReportClaim();
        server.clearRequests();
        core->setStatus(c.status);
        core->sendReport(c.status == 901);
        const auto reports = targetsStartingWith("/report?");
        ASSERT_EQ(reports.size(), 1u) << c.status;
        EXPECT_EQ(queryValue(reports[0], "r"), "fileR");
        EXPECT_EQ(queryValue(reports[0], "n"), "fileS");
        EXPECT_EQ(queryValue(reports[0], "uid"), "31");
        EXPECT_EQ(queryValue(reports[0], "um"), c.um) << c.status;
    }
}

TEST_F(SendReportTest, RoutineTimesAreOnlyReportedForSilentRunsWithADuration)
{
    // The first row is the one that sends. Each other row differs from it in a single value, so
    // each condition is shown to be enough to hold the report back.
    struct Case {
        int manual, force, first;
        bool ended;
        bool sent;
    } cases[] = {{0, 0, 0, true, true},
                 {1, 0, 0, true, false},
                 {0, 1, 0, true, false},
                 {0, 0, 1, true, false},
                 {0, 0, 0, false, false}};
    for (const auto& c : cases) {
        server.clearRequests();
        UpdateParam p = param();
        p.bManual = c.manual;
        p.bForce = c.force;
        p.bFirst = c.first;
        setUp(p);
        core->startRoutine(L"install");
        // Without the end there is no duration, and the last row expects no report.
        if (c.ended) core->endRoutine(L"install");
        core->ReportRoutineTime(L"install");
        ASSERT_TRUE(core->waitExperienceReport(10000));
        const auto sent = targetsStartingWith("/ci/report?ci=2501");
        EXPECT_EQ(sent.size(), c.sent ? 1u : 0u) << c.manual << c.force << c.first << c.ended;
        if (c.sent && !sent.empty())
            EXPECT_EQ(percentDecode(queryValue(sent[0], "detail")).rfind("{\"install\":", 0), 0u);
    }
    // The literal is split after \xFF0C because the next letter, b, is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_TRUE(log->has(L"CUpdateCore::ReportRoutineTime, uUpdateState=0, bManual=0, bForce=0\xFF0C"
                         L"bFirstUpdate=0, strRoutineLabel=install"));
}

TEST_F(SendReportTest, TheUserChoiceReportTakesTheDownloadStateIds)
{
    setUp();
    DownloadState rec;
    rec.setFile(downloadStateFileOf(data));
    rec.root.RID = L"r9";
    rec.root.SID = L"s9";
    rec.root.targetVer = L"05020000";
    ::CreateDirectoryW(downloadFolderOf(data).c_str(), nullptr);
    ASSERT_TRUE(rec.Write(true));
    core->ReportUserChoice(EK_LaterSkipVersion);
    ASSERT_TRUE(core->waitExperienceReport(10000));
    // No product module in the base folder: sv stays empty.
    EXPECT_EQ(targetsStartingWith("/ci/report?"),
              (std::vector<std::string>{"/ci/report?ci=1003&r=r9&n=s9&sv=&tv=05020000"}));
}

} // namespace
