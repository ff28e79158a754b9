// The version check against the test server: both steps, the reply lines, hosts, errors,
// cancelling and check4install.
#include <thread>
#include "CheckFixture.h"
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "updater/base/tests/LogCapture.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// One version with a pack and a patch. Dir differs from VerNo, so the tests can tell which of them
// became the folder.
const std::string kOneVersion =
    versionFile("<Version Domain=\"d\" VerNo=\"5.1\" UniVer=\"05010000\" Dir=\"5.1.0\">\r\n"
                "<Pack Name=\"a.cab\" FileUrl=\"pkg/a.cab\" FileVer=\"3\" FileMD5=\"f1\" PackMD5=\"p1\"/>\r\n"
                "<Patch Name=\"d.pkg\" FileUrl=\"/pkg/d.pkg\" FileVer=\"2\" PackMD5=\"p2\"/>\r\n"
                "</Version>\r\n");

using CheckerTest = CheckFixture;

// The full good path: one request for each step, and everything from the reply and the file can be
// read afterwards.
TEST_F(CheckerTest, ANewVersionRunsBothStepsWithProgressAndResult)
{
    server.setRoutes({Route::reply("/check4update", 200, offer()), Route::reply("/updateV2.xml", 200, kOneVersion)});
    CUpdateChecker checker;
    EXPECT_TRUE(checker.CheckNewVersion(params, false));
    // Step 1 comes from the reply, step 2 after parsing and step 3 after the choice, just before
    // the result.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"progress:1/3", "progress:2/3", "progress:3/3", "result:5.1"}));
    EXPECT_EQ(checker.GetRequestID(), L"R1");
    EXPECT_EQ(checker.GetSerialID(), L"N1");
    EXPECT_EQ(checker.silence(), 1);
    EXPECT_EQ(checker.GetDownloadHosts(), server.host());
    ASSERT_EQ(checker.GetVersionList().size(), 1u);
    const VersionInfo& v = recorder.version;
    EXPECT_EQ(v.uniVer, L"05010000");
    EXPECT_EQ(v.dir, L"5.1.0");
    EXPECT_EQ(v.silence, 1);
    ASSERT_EQ(v.packs.size(), 1u);
    EXPECT_EQ(v.packs[0].name, L"a.cab");
    EXPECT_EQ(v.packs[0].ver, 3);
    EXPECT_EQ(v.packs[0].packMD5, "p1");
    EXPECT_EQ(v.patch.url, L"/pkg/d.pkg");
    const auto targets = server.requestTargets();
    ASSERT_EQ(targets.size(), 2u);
    // rfind with position 0 finds a match only at the start, so this tests what the target begins
    // with.
    EXPECT_EQ(targets[0].rfind("/check4update?", 0), 0u);
    EXPECT_EQ(targets[1], "/updateV2.xml");
}

// Pins the exact text and order of the log, so a line added to, dropped from or moved in the check
// makes this fail.
TEST_F(CheckerTest, ASuccessfulCheckWritesItsLogLinesInOrder)
{
    LogCapture log;
    server.setRoutes({Route::reply("/check4update", 200, offer()), Route::reply("/updateV2.xml", 200, kOneVersion)});
    CUpdateChecker checker;
    ASSERT_TRUE(checker.CheckNewVersion(params, false));
    const std::wstring versionUrl = server.baseUrl() + L"/updateV2.xml";
    std::vector<std::wstring> expected = {
        L"CUpdateChecker::CheckNewVersion",
        L"CheckNewVersion sync.\n",
        L"CUpdateChecker::CheckVersion",
        L"Check version first step.\n",
        L"", // the check4update URL, below
        L"Check version, get HTTP state is 200",
        L"Begin to get the information(request ID and serial ID).\n",
        L"CUpdateChecker::_check4Update, check4Update return CR_NewVersion.",
        L"Check version second step.\n",
        L"Download version information: " + versionUrl + L".",
        L"CUpdateChecker::GetVerInfo, Install Directory [Dir] is 5.1.0",
        L"FindVersion: 04000100.",
        L"CUpdateChecker::_download4UpdateXml, download updateV2.xml success.",
    };
    auto lines = log.lines();
    lines.erase(lines.begin()); // the capture's own mark
    ASSERT_EQ(lines.size(), expected.size());
    // The URL holds a time stamp and a key that differ from run to run, so only its beginning is
    // compared. The line is then emptied to match its blank entry in the list.
    EXPECT_EQ(lines[4].rfind(
                  L"CUpdateChecker::_doCheckVersion, url is " + server.baseUrl() + L"/check4update?pid=quelo&t=", 0),
              0u)
        << narrow(lines[4]);
    lines[4].clear();
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

// Sets the key by environment variable so that the test can work out the same MD5 itself. yid
// stays 0 and must not show up in the request.
TEST_F(CheckerTest, TheCheckRequestCarriesItsValuesAndAVerifyKeyOverThem)
{
    ScopedEnv key(L"QUELO_VERIFY_KEY", L"0123456789abcdef0123456789abcdef0123456789abcdef");
    server.setRoutes({Route::reply("/check4update", 204)});
    params.f = 2;
    params.uid = 77;
    params.cid = 9;
    CUpdateChecker checker;
    EXPECT_FALSE(checker.CheckNewVersion(params, false));
    const auto targets = server.requestTargets();
    ASSERT_EQ(targets.size(), 1u);
    const std::string& q = targets[0];
    // The stamp is taken from the request the server got, as the test can't know the clock value
    // the checker used.
    const std::string t = queryValue(q, "t");
    ASSERT_EQ(t.size(), 14u);
    const std::string expect = "/check4update?pid=quelo&t=" + t + "&sv=04000100&f=2&n=" +
                               narrow(Md5Hex(std::string("pid=quelo&sv=04000100&t=") + t +
                                             "&k=0123456789abcdef0123456789abcdef0123456789abcdef")) +
                               "&uid=77&cid=9";
    EXPECT_EQ(q, expect);
}

// Two hosts are given, but 204 is a final answer: the second is not asked, and the only event is
// the null result.
TEST_F(CheckerTest, A204FromTheFirstHostMeansNoNewVersionAndNoSecondStep)
{
    server.setRoutes({Route::reply("/check4update", 204)});
    params.updateHosts = server.host() + L"|" + server.host();
    CUpdateChecker checker;
    EXPECT_FALSE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"result:none"}));
    EXPECT_EQ(server.requestTargets().size(), 1u);
}

// The refused connection gives 0, which moves the loop to the second host without an error event.
TEST_F(CheckerTest, TheFirstHostFailingTheSecondAnswers)
{
    server.setRoutes({Route::reply("/check4update", 200, offer()), Route::reply("/updateV2.xml", 200, kOneVersion)});
    params.updateHosts = server.refusingHost() + L"|" + server.host();
    CUpdateChecker checker;
    EXPECT_TRUE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events.back(), "result:5.1");
}

// A 500 counts as a failure like a refused connection. The error comes once, after the last host,
// not once per host.
TEST_F(CheckerTest, EveryHostFailingReports100)
{
    server.setRoutes({Route::reply("/check4update", 500, "down")});
    params.updateHosts = server.refusingHost() + L"|" + server.host();
    CUpdateChecker checker;
    EXPECT_FALSE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"error:100"}));
    EXPECT_EQ(checker.GetErrorText(), L"CUpdateChecker::_check4Update (can't connect server)[UE_Check4Update]");
    EXPECT_EQ(server.requestTargets().size(), 1u) << "the refusing host never reached the server";
}

// The reply has no "cdnl=" line, so the relative location joins with no hosts and the second step
// fails without sending anything.
TEST_F(CheckerTest, ARelativeLocationWithoutDownloadHostsEndsIn101WithoutARequest)
{
    server.setRoutes({Route::reply("/check4update", 200, "updateV2.xml\r\nr=R\r\n")});
    CUpdateChecker checker;
    EXPECT_FALSE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"progress:1/3", "error:101"}));
    EXPECT_EQ(server.requestTargets().size(), 1u);
}

// Each case adds lines below the location and states all four values the reply can set, so a line
// that changes the wrong one is noticed too.
TEST_F(CheckerTest, ReplyLinesAreReadInTheirOrderOfTests)
{
    struct Case {
        std::string lines;
        std::wstring requestId, serialId, hosts;
        int silence;
    } cases[] = {
        {"s=7\r\n", L"", L"", L"", 2},      {"s=-3\r\n", L"", L"", L"", -3},
        {"s=x\r\n", L"", L"", L"", 0},      {"xn=abcr=RR\r\n", L"RR", L"", L"", 0}, // holds both: r= wins
        {"n=N=2\r\n", L"", L"N=2", L"", 0}, {"  CDNL=Host.A:81|HOST.b  \r\n", L"", L"", L"host.a:81|host.b", 0},
        {"cdnl=\r\n", L"", L"", L"", 0},  // nothing after it: hosts unchanged
        {"r=last", L"last", L"", L"", 0}, // a last line without CR LF
    };
    for (const auto& c : cases) {
        server.setRoutes({Route::reply("/check4update", 200, "updateV2.xml\r\n" + c.lines)});
        // A new checker for each case, because IDs and silence from one reply stay until another
        // line replaces them.
        CUpdateChecker checker;
        CheckParams p = params;
        p.observer = nullptr;
        // The result is ignored: the values under test are set while the reply is parsed, before
        // the version file is asked for.
        checker.CheckNewVersion(p, false);
        EXPECT_EQ(checker.GetRequestID(), c.requestId) << c.lines;
        EXPECT_EQ(checker.GetSerialID(), c.serialId) << c.lines;
        EXPECT_EQ(checker.GetDownloadHosts(), c.hosts) << c.lines;
        EXPECT_EQ(checker.silence(), c.silence) << c.lines;
    }
}

// The location has a scheme, so the three hosts of the "cdnl=" line must not be joined to it or
// tried. The query must arrive unchanged.
TEST_F(CheckerTest, AnAbsoluteLocationIsRequestedOnceAsItStands)
{
    const std::string location = "http://" + host() + "/abs/updateV2.xml?x=1";
    server.setRoutes({Route::reply("/check4update", 200, location + "\r\ncdnl=h1|h2|h3\r\n"),
                      Route::reply("/abs/updateV2.xml", 200, kOneVersion)});
    CUpdateChecker checker;
    EXPECT_TRUE(checker.CheckNewVersion(params, false));
    const auto targets = server.requestTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1], "/abs/updateV2.xml?x=1");
}

TEST_F(CheckerTest, AnUnparsableFileOnEveryHostGives101WithTheTextCutTo200)
{
    // 419 characters, so the quoted content alone is longer than the limit of 200 and the cut must
    // take effect.
    const std::string junk = "<Product><unclosed>" + std::string(400, 'j');
    server.setRoutes({Route::reply("/check4update", 200, offer()), Route::reply("/updateV2.xml", 200, junk)});
    CUpdateChecker checker;
    EXPECT_FALSE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"progress:1/3", "error:101"}));
    const std::wstring& e = checker.GetErrorText();
    EXPECT_EQ(e.size(), 200u);
    // The cut takes the end of the text, so the reason at its start survives.
    EXPECT_EQ(
        e.rfind(L"CUpdateChecker::_downloadVerInfo (GetVerInfo return false )[UE_XMLContentInvalid], url is http://",
                0),
        0u);
}

// The first host entry has a path, "/empty", which joins to "/empty/updateV2.xml", a well-formed
// file without versions. Error 103 is therefore not the end: steps 2 and 3 follow from the second
// host, and the check returns true.
TEST_F(CheckerTest, AFileWithoutVersionsGives103ThenTheNextHostIsTried)
{
    server.setRoutes(
        {Route::reply("/check4update", 200, "updateV2.xml\r\ncdnl=" + host() + "/empty|" + host() + "\r\n"),
         Route::reply("/empty/updateV2.xml", 200, versionFile("")), Route::reply("/updateV2.xml", 200, kOneVersion)});
    CUpdateChecker checker;
    EXPECT_TRUE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"progress:1/3", "progress:2/3", "error:103", "progress:2/3",
                                                         "progress:3/3", "result:5.1"}));
}

// For a 404 the download itself fails, so the text shows state 0 and gives the 404 as the last
// error. This text is not cut to 200 characters.
TEST_F(CheckerTest, AVersionFileFetchFailureKeepsItsStatusAndErrorInTheText)
{
    server.setRoutes({Route::reply("/check4update", 200, offer()), Route::reply("/updateV2.xml", 404, "gone")});
    CUpdateChecker checker;
    EXPECT_FALSE(checker.CheckNewVersion(params, false));
    EXPECT_EQ(recorder.events.back(), "error:101");
    EXPECT_NE(checker.GetErrorText().find(L"[UE_Download4Update]) http state is 0, last error is 404"),
              std::wstring::npos)
        << narrow(checker.GetErrorText());
}

// The reply stalls part way, so the worker is blocked in its download when Cancel is called. A
// second host is listed to show that the cancel also ends the host loop.
TEST_F(CheckerTest, CancelDuringAStalledAsyncCheckEndsItWithoutAnObserverCall)
{
    Route stall = Route::reply("/check4update", 200, offer() + std::string(5000, ' '));
    stall.stallAfter = 10;
    server.setRoutes({stall});
    params.updateHosts = server.host() + L"|" + server.host();
    CUpdateChecker checker;
    ASSERT_TRUE(checker.CheckNewVersion(params, true));
    // Waits until the request has reached the server; an earlier cancel would end the worker
    // before it sent anything.
    ASSERT_TRUE(waitFor([&] { return server.requestTargets().size() == 1; }, 5000));
    ::Sleep(300);
    const ULONGLONG at = ::GetTickCount64();
    checker.Cancel();
    EXPECT_TRUE(checker.wait(3000));
    // Ending this soon shows that closing the socket woke the worker.
    EXPECT_LT(::GetTickCount64() - at, 2000u);
    EXPECT_TRUE(checker.IsCanceled());
    // Read without the lock, which is fine once wait() has seen the worker end.
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(server.requestTargets().size(), 1u) << "no second host after a cancel";
}

// With no hosts in the params, updateHosts() falls back to the setting, which the variable points
// at the test server.
TEST_F(CheckerTest, AnEmptyUpdateHostListUsesTheDefaultHostSetting)
{
    ScopedEnv hostSetting(L"QUELO_UPDATE_HOST", server.host());
    server.setRoutes({Route::reply("/check4update", 204)});
    params.updateHosts.clear();
    CUpdateChecker checker;
    checker.CheckNewVersion(params, false);
    EXPECT_EQ(server.requestTargets().size(), 1u);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"result:none"}));
}

// A 404 is a failed request, so both hosts are asked and the answer falls back to 200. Statuses
// from 204 to 214 are returned unchanged, and the first host to give one ends the loop.
TEST_F(CheckerTest, CheckForInstallStatuses)
{
    struct Case {
        std::vector<Route> routes;
        bool twoHosts;
        unsigned int expect;
        size_t requests;
    } cases[] = {
        {{Route::reply("/check4install", 404, "no")}, true, 200, 2},
        {{Route::reply("/check4install", 204)}, true, 204, 1},
        {{Route::reply("/check4install", 214, "later")}, false, 214, 1},
        {{Route::reply("/check4install", 206, "")}, false, 206, 1},
    };
    for (const auto& c : cases) {
        server.setRoutes(c.routes);
        // Emptied for each case, so that the count covers this case's requests only.
        server.clearRequests();
        CheckParams p = params;
        p.updateHosts = c.twoHosts ? server.host() + L"|" + server.host() : server.host();
        CUpdateChecker checker;
        EXPECT_EQ(checker.checkForInstall(p, L"05010000", L"RID9", L"SID9"), c.expect);
        const auto targets = server.requestTargets();
        ASSERT_EQ(targets.size(), c.requests);
        const std::string t = queryValue(targets[0], "t");
        // f is 0 and still sent, while uid and yid are 0 and left out.
        EXPECT_EQ(targets[0], "/check4install?r=RID9&pid=quelo&t=" + t + "&n=SID9&sv=04000100&tv=05010000&f=0");
    }
    // Nobody answering at all: the install goes on.
    CheckParams p = params;
    p.updateHosts = server.refusingHost();
    CUpdateChecker checker;
    EXPECT_EQ(checker.checkForInstall(p, L"05010000", L"R", L"N"), 200u);
}

TEST_F(CheckerTest, CheckForInstallCarriesALongRuleIdWholeAndEncodesTheServersTexts)
{
    // The rule and nonce IDs are the server's: a long one, and ones that would add a parameter.
    server.setRoutes({Route::reply("/check4install", 204)});
    params.uid = 7;
    const std::wstring longRule(5000, L'r');
    struct Case {
        std::wstring rule, nonce;
        std::string r, n;
    } cases[] = {
        {longRule, L"SID9", std::string(5000, 'r'), "SID9"},
        {L"R1&f=1&pid=evil", L"N 2=x", "R1%26f%3D1%26pid%3Devil", "N%202%3Dx"},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        CUpdateChecker checker;
        EXPECT_EQ(checker.checkForInstall(params, L"05010000", c.rule, c.nonce), 204u);
        const auto targets = server.requestTargets();
        ASSERT_EQ(targets.size(), 1u);
        const std::string t = queryValue(targets[0], "t");
        EXPECT_EQ(targets[0], "/check4install?r=" + c.r + "&pid=quelo&t=" + t + "&n=" + c.n +
                                  "&sv=04000100&tv=05010000&f=0&uid=7");
        EXPECT_EQ(percentDecode(queryValue(targets[0], "r")), narrow(c.rule));
        EXPECT_EQ(percentDecode(queryValue(targets[0], "n")), narrow(c.nonce));
    }
}

TEST(CheckerUrls, JoiningRelativeAndAbsoluteLocations)
{
    ScopedEnv hostSetting(L"QUELO_UPDATE_HOST", L"upd.example");
    // The three forms a host can take: bare, with a scheme and a path, and with https, which must
    // be kept.
    const std::vector<std::wstring> hosts{L"a.example", L"http://b.example/x", L"https://c.example"};
    struct Case {
        std::wstring relative;
        std::vector<std::wstring> urls;
    } cases[] = {
        {L"f.xml", {L"http://a.example/f.xml", L"http://b.example/x/f.xml", L"https://c.example/f.xml"}},
        {L"/f.xml", {L"http://a.example/f.xml", L"http://b.example/x/f.xml", L"https://c.example/f.xml"}},
        {L"ftp://x/http:/y", {L"ftp://x/http:/y"}},
        {L"https://s.example/f.xml", {L"https://s.example/f.xml"}},
        {L"www.other.example/f.xml", {L"www.other.example/f.xml"}},
        {L"mirror/upd.example/f", {L"mirror/upd.example/f"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CUpdateChecker::JoinUrls(c.relative, hosts), c.urls) << narrow(c.relative);
}

} // namespace
