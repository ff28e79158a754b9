// The package downloader against the test server.
#include <algorithm>
#include "common/Handle.h"
#include <thread>
#include "DownloadFixture.h"
#include "updater/base/tests/LogCapture.h"
#include "installstate/DownloadState.h"
#include "updater/base/Sha256.h"
#include "updater/download/internal/PackageCheck.h"
#include "updater/http/tests/SilenceLimit.h"
#include "updater/base/UpdateStatus.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// The pack lines the state file records.
bool ReadDownloadPacks(const std::wstring& stateFile, std::vector<PackInfo>& packs)
{
    // The packs are copied out even when the read fails, so callers assert on the result before
    // they look at them.
    DownloadStateFile state;
    const bool read = ReadDownloadState(stateFile, state);
    packs = state.packs;
    return read;
}

// DownloadFixture supplies the server, the recorder, the parameters and the paths. This class adds
// the state of a run that broke off late, which a test can't get by simply stopping a download.
class DownloaderTest : public DownloadFixture {
protected:
    // Downloads the version's packs once, then leaves the state file as a run that ended
    // before its end does: the completed entries without the mark. Returns that record.
    DownloadState downloadOnceWithoutTheMark()
    {
        {
            // The inner block destroys the downloader before the state file is loaded and
            // rewritten below.
            CDownloader first;
            run(first);
        }
        DownloadState rec;
        // The file and the targets are set before Load(), and Write(false) then puts the loaded
        // entries back without the closing mark. Callers check the size of completed, so a Load()
        // that found nothing shows up there.
        rec.setFile(stateFile);
        rec.targets = params.version.packs;
        rec.Load();
        rec.Write(false);
        return rec;
    }
};

int countTargets(const std::vector<std::string>& targets, const std::string& t)
{
    // The comparison counts as 0 or 1, so n ends as the number of exact matches.
    int n = 0;
    for (const auto& x : targets) n += x == t;
    return n;
}

TEST_F(DownloaderTest, AFreshDownloadFetchesEveryPackAndMarksTheStateComplete)
{
    params.version.packs = {publish("a.cab", 3000), publish("b.cab", 70000), publish("c.cab", 1)};
    CDownloader d;
    run(d);
    // The total is the number of packs plus three: 3 packs give 6. Steps 0 to 2 come before the
    // first pack, 3 to 5 follow one pack apiece, and 6 closes the run.
    EXPECT_EQ(recorder.snapshot(),
              (std::vector<std::string>{"progress:0/6", "progress:1/6", "progress:2/6", "progress:3/6", "progress:4/6",
                                        "progress:5/6", "progress:6/6", "finished:fresh"}));
    for (const auto& p : params.version.packs) EXPECT_EQ(md5Of(fileBytes(p.name)), p.packMD5) << narrow(p.name);
    const auto& a = params.version.packs[0];
    // Only the head of the file up to the first pack line, and the tail from the last pack's url
    // on, are compared. The lines between them are not pinned here.
    const std::string expected =
        "<?xml version=\"1.0\" ?>\n"
        "<version ver=\"5.1\" optional=\"1\" RID=\"R7\" SID=\"S7\" Silence=\"1\" Path=\"5.1.0\" sourceVer=\"04000100\" "
        "targetVer=\"05010000\" UID=\"5\" PatchMode=\"2\">\n"
        "\t<pack name=\"a.cab\" ver=\"1\" PackMD5=\"" +
        a.packMD5 + "\" FileMD5=\"fm-a.cab\" url=\"pkg/a.cab\" type=\"0\"/>\n";
    const std::string text = readFileOrEmpty(stateFile);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    const std::string tail = "url=\"pkg/c.cab\" type=\"0\"/>\n<state flag=\"ok\"/>\n</version>";
    // This has to stop the test on a short file: text.size() - tail.size() is unsigned, would wrap
    // around, and substr would throw on the huge position.
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(d.status(), 0);
    EXPECT_EQ(d.GetErrorText(), L"");
}

TEST_F(DownloaderTest, LogLinesOfASuccessAndOfAFailure)
{
    LogCapture log;
    const PackInfo a = publish("a.cab", 100);
    // b keeps a's digests, which doesn't matter here: its request ends in a 404, so there is no
    // package body to compare.
    PackInfo b = a;
    b.name = L"b.cab";
    b.url = L"pkg/b.cab"; // not published: 404
    params.version.packs = {a, b};
    CDownloader d;
    run(d);
    const std::wstring urlA = server.baseUrl() + L"/pkg/a.cab";
    const std::wstring urlB = server.baseUrl() + L"/pkg/b.cab";
    std::vector<std::wstring> expected = {
        L"CDownloader::_doDownload, download directory is " + folder,
        L"CDownloader::DownloadUpdateFile, strURL=" + urlA + L", strFilePath=" + folder + L"a.cab, SUCCESS",
    };
    // One host means one attempt per pass, and a failed attempt logs two lines. With three passes
    // that makes six lines for b.cab, against a single SUCCESS line for a.cab.
    for (int pass = 0; pass < 3; ++pass) {
        expected.push_back(L"CDownloader::DownloadFile, Download " + urlB + L" to Memroy Stream fail.\n");
        expected.push_back(L"CDownloader::DownloadUpdateFile, strURL=" + urlB + L", strFilePath=" + folder +
                           L"b.cab, FAIL");
    }
    // These two lines come once, after the last pass, not once per attempt.
    expected.push_back(L"CDownloader::DownloadUpdateFile, " + folder + L"b.cab, download error\n");
    expected.push_back(L"CDownloader::DoDownload, Download cab file: b.cab fail.\n");
    auto lines = log.lines();
    // The first captured line is dropped without being compared. The remaining ten must match in
    // text, number and order.
    lines.erase(lines.begin());
    EXPECT_EQ(lines, expected);
}

TEST_F(DownloaderTest, AnInterruptedRunIsResumedWithTheMissingPackOnly)
{
    params.version.packs = {publish("a.cab", 2000), publish("b.cab", 2000)};
    // Publishing and then deleting the file yields a PackInfo with the right digests for a pack
    // the server can't deliver yet.
    PackInfo c = publish("c.cab", 2000);
    ::DeleteFileW((server.releaseFolder() + L"pkg\\c.cab").c_str()); // not there yet: 404
    params.version.packs.push_back(c);
    {
        CDownloader first;
        run(first);
        EXPECT_EQ(recorder.snapshot().back(), "error:203");
        EXPECT_EQ(first.status(), 203);
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The rest of the text holds the test server's address and is therefore not compared as a
        // whole.
        EXPECT_EQ(first.GetErrorText().rfind(
                      L"[UE_HttpSocket] CDownloader::_downloadFile, Download2Mem Failed, WebUrl=http://", 0),
                  0u);
        EXPECT_NE(first.GetErrorText().find(L"NetErrorCode=404"), std::wstring::npos);
    }
    std::vector<PackInfo> recorded;
    ASSERT_TRUE(ReadDownloadPacks(stateFile, recorded));
    // The two packs that did arrive are recorded although the run failed, and the missing mark
    // tells the next run that the record is unfinished. Resuming depends on both.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(readFileOrEmpty(stateFile).find("<state"), std::string::npos);

    // params still holds the PackInfo from the first publish, so the same name and size must
    // produce the same bytes here, or the digest check would refuse the pack.
    publish("c.cab", 2000);
    server.clearRequests();
    // The recorder goes on collecting across runs. Without this the first run's events would stand
    // in front of the expected list.
    recorder.events.clear();
    CDownloader second;
    run(second);
    // The count starts at the number of packs already completed, 2 of 6, while the total stays
    // what it was for a fresh run. Steps 3 and 4 precede the one fetch, which gives 5.
    EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"progress:2/6", "progress:3/6", "progress:4/6",
                                                             "progress:5/6", "progress:6/6", "finished:fresh"}));
    EXPECT_EQ(server.requestTargets(), (std::vector<std::string>{"/pkg/c.cab"}));
    ASSERT_TRUE(ReadDownloadPacks(stateFile, recorded));
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[2].name, L"c.cab");
    DownloadStateFile state;
    ASSERT_TRUE(ReadDownloadState(stateFile, state));
    EXPECT_TRUE(state.complete());
}

TEST_F(DownloaderTest, EverythingPresentMeansNoRequestAndNotFresh)
{
    params.version.packs = {publish("a.cab", 500), publish("b.cab", 800)};
    const DownloadState rec = downloadOnceWithoutTheMark();
    ASSERT_EQ(rec.completed.size(), 2u);
    server.clearRequests();
    recorder.events.clear();
    CDownloader again;
    run(again);
    // With nothing to fetch the usual total of packs plus three (5 here) is not used: a single 1/1
    // is reported, and the finish is told apart from a fresh download.
    EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"progress:1/1", "finished:present"}));
    EXPECT_TRUE(server.requestTargets().empty());
    DownloadStateFile state;
    ASSERT_TRUE(ReadDownloadState(stateFile, state));
    // The mark was taken out by the helper, so finding it here shows that a run without downloads
    // still completes the state file.
    EXPECT_TRUE(state.complete());
}

TEST_F(DownloaderTest, WrongContentFromOneHostNeverReachesTheDiskAndTheNextHostServes)
{
    const PackInfo a = publish("a.cab", 4000);
    params.version.packs = {a};
    // This route serves the same files with altered content, so the request itself succeeds and
    // only the digest check can refuse the package.
    Route bad = Route::files("/bad/*", server.releaseFolder());
    bad.corrupt = true;
    server.setRoutes({bad, Route::files("/good/*", server.releaseFolder())});
    // A host entry may carry a path. The pack's url is appended to it, which gives /bad/pkg/a.cab
    // on the server.
    params.downloadHosts = server.host() + L"/bad";
    {
        CDownloader onlyBad;
        run(onlyBad);
        EXPECT_EQ(recorder.snapshot().back(), "error:204");
        // Only the package's own name is looked at here. The pieces do pass through a temporary
        // file, which the tests on temporary files further down cover.
        EXPECT_FALSE(exists(folder + L"a.cab")) << "a mismatching body is never written";
        // The comparison stops at "strActualMD5=" because the digest of the altered body is not
        // known to the test.
        EXPECT_EQ(onlyBad.GetErrorText().rfind(L"[UE_FileVerify] CDownloader::_downloadFile, strRequiredMD5=" +
                                                   AnsiToWide(a.packMD5) + L", strActualMD5=",
                                               0),
                  0u);
        EXPECT_NE(onlyBad.GetErrorText().find(L", HostName=127.0.0.1, IpList=127.0.0.1|"), std::wstring::npos);
    }
    recorder.events.clear();
    // Hosts are separated by a bar and tried from left to right, so the bad host is asked first
    // and its mismatch must lead on to the good one instead of ending the run.
    params.downloadHosts = server.host() + L"/bad|" + server.host() + L"/good";
    CDownloader d;
    run(d);
    EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
    EXPECT_EQ(md5Of(fileBytes(L"a.cab")), a.packMD5);
}

// The reported status belongs to the last host of the last pass, not to the first or the gravest
// failure. The first two cases use the same two hosts in opposite order and so end in 203 and 204.
TEST_F(DownloaderTest, AllHostsFailingTakesThreePassesAndReportsTheLastAttempt)
{
    const PackInfo a = publish("a.cab", 1000);
    params.version.packs = {a};
    Route bad = Route::files("/bad/*", server.releaseFolder());
    bad.corrupt = true;
    server.setRoutes({Route::reply("/gone/*", 404, "no"), bad});
    // requestsPerPath counts the requests for the /bad path alone. The total over both hosts is
    // checked separately at the end of the loop.
    struct Case {
        std::wstring hosts;
        unsigned int status;
        int requestsPerPath;
    } cases[] = {
        {server.host() + L"/bad|" + server.host() + L"/gone", 203, 3}, // the 404 comes last
        {server.host() + L"/gone|" + server.host() + L"/bad", 204, 3}, // the mismatch comes last
        {server.refusingHost() + L"|" + server.host() + L"/bad", 204, 3},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        recorder.events.clear();
        params.downloadHosts = c.hosts;
        CDownloader d;
        run(d);
        EXPECT_EQ(recorder.snapshot().back(), "error:" + std::to_string(c.status)) << narrow(c.hosts);
        EXPECT_EQ(d.status(), c.status);
        const auto targets = server.requestTargets();
        EXPECT_EQ(countTargets(targets, "/bad/pkg/a.cab"), c.requestsPerPath) << narrow(c.hosts);
        // Two answering hosts times three passes make 6 requests. A refusing host accepts no
        // connection and leaves nothing in the server's list, so the case that begins with it
        // shows only the 3 of the other host.
        EXPECT_EQ(targets.size(), c.hosts.find(server.refusingHost()) == 0 ? 3u : 6u);
    }
}

TEST_F(DownloaderTest, PatchModeOneFetchesOnlyThePatch)
{
    // The ordinary packs are published and listed as well, so their absence from the requests
    // comes from the patch mode and not from a lack of files.
    params.version.packs = {publish("a.cab", 100), publish("b.cab", 100)};
    params.version.patch = publish("d.pkg", 5000);
    // The leading slash must not be doubled when host and url are joined: the request expected
    // below is /pkg/d.pkg.
    params.version.patch.url = L"/pkg/d.pkg";
    params.version.patch.fileMD5.clear();
    params.PatchMode = 1;
    CDownloader d;
    run(d);
    EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
    EXPECT_EQ(server.requestTargets(), (std::vector<std::string>{"/pkg/d.pkg"}));
    std::vector<PackInfo> recorded;
    ASSERT_TRUE(ReadDownloadPacks(stateFile, recorded));
    // The state file lists what this mode downloads, so the patch stands there alone and the two
    // packs are left out.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].name, L"d.pkg");
    EXPECT_NE(readFileOrEmpty(stateFile).find("PatchMode=\"1\""), std::string::npos);
}

TEST_F(DownloaderTest, HostEntriesWithoutASchemeGetHttp)
{
    const PackInfo a = publish("a.cab", 100);
    const PackInfo b = publish("b.cab", 100);
    params.version.packs = {a, b};
    params.version.packs[1].url = L"/mirror/pkg/b.cab";
    // /pkg/a.cab matches neither route and is still expected to succeed, so the test relies on the
    // server delivering unrouted paths from its release folder.
    server.setRoutes({Route::reply("/first/*", 404, "no"), Route::files("/mirror/*", server.releaseFolder())});
    // Bare host and port; one with http: in it stays as it is.
    params.downloadHosts = server.host() + L"/first|http://" + server.host();
    CDownloader d;
    run(d);
    EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
    const auto targets = server.requestTargets();
    // Both packs begin at the first host again, although it has just failed for a.cab: a failure
    // doesn't remove a host for later packs. For b.cab the entry /first and the url
    // /mirror/pkg/b.cab join to /first/mirror/pkg/b.cab.
    EXPECT_EQ(targets, (std::vector<std::string>{"/first/pkg/a.cab", "/pkg/a.cab", "/first/mirror/pkg/b.cab",
                                                 "/mirror/pkg/b.cab"}));
}

TEST_F(DownloaderTest, CancelDuringAStalledRequestReports202WithAnEmptyText)
{
    params.version.packs = {publish("a.cab", 200000)};
    Route stall = Route::files("/*", server.releaseFolder());
    // 5000 of the 200000 bytes arrive and then nothing more, which leaves the downloader waiting
    // in the middle of a body when the cancel comes.
    stall.stallAfter = 5000;
    server.setRoutes({stall});
    CDownloader d;
    d.Init(params);
    ASSERT_TRUE(d.Start());
    // The request in the list only shows that the server has seen it. The pause after this gives
    // the first bytes time to arrive and the stall time to begin.
    ASSERT_TRUE(waitFor([&] { return server.requestTargets().size() == 1; }, 5000));
    ::Sleep(300);
    const ULONGLONG at = ::GetTickCount64();
    d.Cancel();
    ASSERT_TRUE(d.wait(5000));
    // The wait above allows 5000 ms, but the cancel has to break the blocked read well before
    // that, within 2000 ms.
    EXPECT_LT(::GetTickCount64() - at, 2000u);
    EXPECT_EQ(recorder.snapshot().back(), "error:202");
    // A cancel is reported as status 202 but is not described as an error, so the text stays
    // empty.
    EXPECT_EQ(d.GetErrorText(), L"");
    EXPECT_EQ(server.requestTargets().size(), 1u) << "no further attempt after the cancel";
    EXPECT_FALSE(exists(folder + L"a.cab"));
}

TEST_F(DownloaderTest, CancelWhilePausedEndsTheLoopAtOnceWithoutAnotherCall)
{
    params.version.packs = {publish("a.cab", 100), publish("b.cab", 100)};
    CDownloader d;
    d.Init(params);
    // A pause set before Start() doesn't hold back the first pack. It takes effect between packs,
    // which gives a fixed point to stop at: the events 0/5 to 3/5 and one request.
    d.Pause();
    ASSERT_TRUE(d.Start());
    ASSERT_TRUE(waitFor([&] { return recorder.snapshot().size() == 4; }, 10000)); // 0,1,2 and the first pack
    ::Sleep(100);
    EXPECT_EQ(recorder.snapshot().back(), "progress:3/5");
    EXPECT_EQ(server.requestTargets().size(), 1u) << "paused after the first pack";
    const ULONGLONG at = ::GetTickCount64();
    d.Cancel();
    ASSERT_TRUE(d.wait(2000));
    EXPECT_LT(::GetTickCount64() - at, 500u);
    // This differs from a cancel during a request, which reports error:202. Here the observer gets
    // no closing event, so code that waits for one must not count on it after a pause.
    EXPECT_EQ(recorder.snapshot().size(), 4u) << "a cancel while paused calls nobody";
    EXPECT_EQ(server.requestTargets().size(), 1u);
}

TEST_F(DownloaderTest, PauseAndResumeGoOnWithTheNextPack)
{
    params.version.packs = {publish("a.cab", 100), publish("b.cab", 100)};
    CDownloader d;
    d.Init(params);
    d.Pause();
    ASSERT_TRUE(d.Start());
    // Four events mean that the first pack is done and the loop is held, as in the test above.
    // Resuming earlier would not show that the pause had worked.
    ASSERT_TRUE(waitFor([&] { return recorder.snapshot().size() == 4; }, 10000));
    ::Sleep(50);
    EXPECT_EQ(server.requestTargets().size(), 1u);
    d.Resume();
    ASSERT_TRUE(d.wait(10000));
    EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
}

TEST_F(DownloaderTest, AChangedPackMD5BetweenRunsFetchesThePackAgain)
{
    PackInfo a = publish("a.cab", 1000, 1, "old");
    params.version.packs = {a};
    {
        CDownloader first;
        run(first);
        ASSERT_EQ(recorder.snapshot().back(), "finished:fresh");
    }
    // Name, size and ver stay the same and only the content differs, so the changed packMD5 alone
    // must make the finished first run's record and file count as outdated.
    a = publish("a.cab", 1000, 1, "new");
    params.version.packs = {a};
    server.clearRequests();
    recorder.events.clear();
    CDownloader second;
    run(second);
    EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
    EXPECT_EQ(server.requestTargets(), (std::vector<std::string>{"/pkg/a.cab"}));
    EXPECT_EQ(md5Of(fileBytes(L"a.cab")), a.packMD5);
}

TEST_F(DownloaderTest, APackWhoseVerChangedIsFetchedAgainAndOverwritten)
{
    PackInfo a = publish("a.cab", 1000, 1);
    params.version.packs = {a};
    const DownloadState rec = downloadOnceWithoutTheMark();
    ASSERT_EQ(rec.completed.size(), 1u);
    // Same name and content, a new FileVer: the completed entry no longer counts.
    a = publish("a.cab", 1500, 2, "v2");
    params.version.packs = {a};
    server.clearRequests();
    CDownloader d;
    d.Init(params);
    // The old entry is put in after Init() and before Start(), so the running thread finds it from
    // the beginning and has to reject it because of its ver.
    d.record().completed = rec.completed; // the entry with ver 1 is known
    ASSERT_TRUE(d.Start());
    ASSERT_TRUE(d.wait(30000));
    EXPECT_EQ(server.requestTargets(), (std::vector<std::string>{"/pkg/a.cab"}));
    // The new content is 1500 bytes instead of 1000, so the size shows that the old file was
    // replaced and not kept.
    EXPECT_EQ(fileBytes(L"a.cab").size(), 1500u);
    std::vector<PackInfo> recorded;
    ASSERT_TRUE(ReadDownloadPacks(stateFile, recorded));
    // One entry with ver 2 is expected: the outdated one must not stay in the record beside it.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].ver, 2);
}

TEST_F(DownloaderTest, NamesThatAreNotPlainFileNamesAreRefusedBeforeAnyRequest)
{
    // These cover path separators of both kinds, a drive prefix, the two dot names, device names
    // with and without an extension and in either case, and a trailing space, which Windows drops
    // from file names.
    const wchar_t* names[] = {L"..\\evil.cab", L"sub/evil.cab", L"C:evil.cab", L"..",     L".",
                              L"CON",          L"nul.cab",      L"com1",       L"a.cab ", L"a\\b"};
    const PackInfo good = publish("a.cab", 100);
    for (const wchar_t* name : names) {
        server.clearRequests();
        recorder.events.clear();
        // Only the name is replaced. The url still leads to a published file, so a request would
        // succeed, and the empty list below shows that the refusal comes before it.
        PackInfo p = good;
        p.name = name;
        params.version.packs = {p};
        CDownloader d;
        run(d);
        EXPECT_EQ(recorder.snapshot().back(), "error:205") << narrow(name);
        EXPECT_EQ(
            d.GetErrorText().rfind(L"[UE_FileOperate] CDownloader::_downloadFile, File Create Failed, DestFile=", 0),
            0u);
        EXPECT_TRUE(server.requestTargets().empty()) << narrow(name);
    }
    EXPECT_FALSE(exists(data / L"evil.cab"));
}

TEST_F(DownloaderTest, NothingToFetchIs201AndAnUncreatableFolderIs206)
{
    params.version.packs.clear();
    {
        CDownloader d;
        run(d);
        // Nothing but the error is reported: an empty list is noticed before the first progress
        // event.
        EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"error:201"}));
        EXPECT_EQ(d.GetErrorText(), L"[UE_UpToDate] CDownloader::_doDownload, Update Packs is Empty");
    }
    recorder.events.clear();
    params.version.packs = {publish("a.cab", 100)};
    // A file stands where a folder of that name is needed, so the folders below it can't be
    // created.
    ASSERT_TRUE(writeFile(data / L"blocker", std::string("a file where a folder must go")));
    params.stateFile = data / L"blocker\\updatefiles\\dlstate.xml";
    CDownloader d;
    run(d);
    // One pack gives a total of 4. The folder is created after step 1, so a failure there ends the
    // run before step 2 and before a request.
    EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"progress:0/4", "progress:1/4", "error:206"}));
    EXPECT_EQ(
        d.GetErrorText().rfind(L"[UE_FolderCreate] CDownloader::_doDownload, CreateAllDirectory Failed, FilePath=", 0),
        0u);
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(DownloaderTest, WithoutAnObserverTheRunStillFetches)
{
    params.version.packs = {publish("a.cab", 100)};
    params.observer = nullptr;
    CDownloader d;
    run(d);
    EXPECT_TRUE(recorder.snapshot().empty());
    // Without an observer there are no events to go by, so the state file is the evidence that the
    // run reached its end.
    DownloadStateFile state;
    ASSERT_TRUE(ReadDownloadState(stateFile, state));
    EXPECT_TRUE(state.complete());
}

} // namespace

namespace {

// The names in a folder (files and folders, without "." and "..").
std::vector<std::wstring> namesIn(const std::wstring& folder)
{
    // The folder must end in a backslash, since the search pattern is made by appending a star. A
    // folder that can't be searched gives an empty list, just as an empty one does.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    quelo::ScopedFindHandle h(::FindFirstFileW((folder + L"*").c_str(), &fd));
    if (!h) return names;
    // FindFirstFileW has already filled fd with the first entry, so it has to be handled before
    // the next one is asked for.
    do {
        const std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (::FindNextFileW(h.get(), &fd));
    h.reset();
    return names;
}

unsigned long long fileSize(const std::wstring& path)
{
    // A file that can't be queried counts as 0 bytes. That suits polling, where a listed file may
    // be gone again before its size is read.
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    // The size comes in two 32-bit halves; a high part of 1 and a low part of 0 mean 4294967296
    // bytes. The cast before the shift keeps the high part from being lost.
    return (static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

TEST_F(DownloaderTest, APackageStreamsIntoATemporaryFileAndOnlyAMatchTakesItsName)
{
    // The stalls last 600 seconds, yet three passes must fit into the 30000 ms wait below, so the
    // silence limit has to end them. Declared first, it outlives the downloader.
    SilenceLimit limit(1500);
    const PackInfo a = publish("a.cab", 300000);
    params.version.packs = {a};
    Route stalled = Route::files("/pkg/*", server.releaseFolder() + L"pkg");
    stalled.stallAfter = 150000;
    stalled.stallSeconds = 600;
    server.setRoutes({stalled});
    CDownloader d;
    d.Init(params);
    ASSERT_TRUE(d.Start());
    // While the body stalls, what has arrived stands in a temporary file (whole pieces of it at
    // least); the package's name stays free.
    std::vector<std::wstring> during;
    EXPECT_TRUE(waitFor(
        [&] {
            // The listing is kept outside the lambda, so the checks after the wait look at the
            // same listing that met the condition and not at a later state of the folder.
            during = namesIn(folder);
            for (const auto& n : during)
                if (n != L"dlstate.xml" && fileSize(folder + n) >= HttpSocket::kChunk) return true;
            return false;
        },
        10000));
    // This also stops the test before during[0] is read from an empty list. One name means that
    // neither the package nor a state file is there yet.
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(during[0], L"a.cab");
    EXPECT_TRUE(d.wait(30000));
    EXPECT_EQ(recorder.snapshot().back(), "error:203");
    EXPECT_TRUE(namesIn(folder).empty()) << "the temporary file of a failed download is removed";
    EXPECT_EQ(server.requestCount("/pkg/a.cab"), 3) << "one request per pass";
}

TEST_F(DownloaderTest, NoTemporaryFileOutlivesAFailedOrCorruptDownload)
{
    const PackInfo a = publish("a.cab", 200000);
    params.version.packs = {a};
    Route corrupt = Route::files("/corrupt/*", server.releaseFolder());
    corrupt.corrupt = true;
    Route shortBody = Route::files("/short/*", server.releaseFolder());
    shortBody.stallAfter = 100000;
    shortBody.stallSeconds = 0; // closes after half the announced length
    server.setRoutes({corrupt, shortBody});
    // The three hosts fail at different points: after a whole body that doesn't match, in the
    // middle of a body that breaks off, and with no package body at all. Only the first counts as
    // a verification error, 204.
    struct Case {
        std::wstring host;
        std::string last;
    } cases[] = {{server.host() + L"/corrupt", "error:204"},
                 {server.host() + L"/short", "error:203"},
                 {server.host() + L"/missing", "error:203"}};
    for (const auto& c : cases) {
        recorder.events.clear();
        params.downloadHosts = c.host;
        CDownloader d;
        run(d);
        EXPECT_EQ(recorder.snapshot().back(), c.last) << narrow(c.host);
        // The folder must be quite empty, so a failed run with no completed pack leaves no state
        // file behind either.
        EXPECT_TRUE(namesIn(folder).empty()) << narrow(c.host);
    }
    // A good host after all that: the package alone, under its name.
    recorder.events.clear();
    params.downloadHosts = server.host();
    CDownloader d;
    run(d);
    EXPECT_EQ(recorder.snapshot().back(), "finished:fresh");
    auto names = namesIn(folder);
    // The order in which Windows lists a folder depends on the file system, so the names are
    // sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.cab", L"dlstate.xml"}));
    EXPECT_EQ(md5Of(fileBytes(L"a.cab")), a.packMD5);
}

} // namespace

namespace {

TEST(PackageCheckTest, PiecesOfAnySizeGiveTheDigestsOfTheWholeBody)
{
    // The extra 13 bytes keep the length from being a multiple of 64, the block size of both MD5
    // and SHA-256, so the digests have to deal with a partial last block.
    std::string body(3 * 1024 * 1024 + 13, '\0');
    unsigned x = 7;
    // A fixed seed gives the same bytes in every run. The unsigned arithmetic wraps by definition,
    // and the shift takes higher bits because the lowest ones of such a generator repeat quickly.
    for (auto& c : body) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    // 1 and 63 bytes together fill exactly one 64-byte block; the later sizes go far beyond a
    // block or end off its boundary.
    const size_t sizes[] = {1, 63, 64 * 1024, 200000, 1, 5 * 64 * 1024 + 3};
    const std::string md5 = md5Of(body), sha = sha256Hex(body.data(), body.size());
    const std::string wrongMd5(32, '0'), wrongSha(64, '0');
    // Unsigned (no SHA-256 given) and signed packages: each digest on a thread of its own,
    // every byte through both, and a mismatch of either refuses the package.
    struct Case {
        std::string md5, sha256;
        const char* refusedBy; // null: accepted
    } cases[] = {{md5, "", nullptr},       {wrongMd5, "", "MD5"},        {md5, sha, nullptr},
                 {md5, wrongSha, "SHA256"}, {wrongMd5, sha, "MD5"}};
    for (const auto& c : cases) {
        PackInfo pack;
        pack.packMD5 = c.md5;
        pack.packSHA256 = c.sha256;
        PackageCheck check(pack);
        for (size_t at = 0, i = 0; at < body.size(); ++i) {
            // The six sizes add up to 593284 bytes. After five rounds 179321 are left, of which 1,
            // 63 and 65536 are taken as listed, and the next piece is cut from 200000 to 113721.
            const size_t n = std::min(sizes[i % 6], body.size() - at);
            check.update(body.data() + at, n);
            at += n;
        }
        unsigned short status = 0;
        std::wstring error;
        const std::string label = c.md5.substr(0, 4) + "/" + c.sha256.substr(0, 4);
        // The verdict is asked for once, after the last piece, since the digests cover the body
        // only then.
        EXPECT_EQ(check.verdict(L"http://h/p.cab", status, error), c.refusedBy == nullptr) << label;
        if (!c.refusedBy) continue;
        EXPECT_EQ(status, US_FileVerify) << label;
        const bool byMd5 = std::string(c.refusedBy) == "MD5";
        // The text names the digest that failed, and the actual value is that of the intact body,
        // because these cases falsify the requirement and not the bytes.
        EXPECT_EQ(error, byMd5 ? L"[UE_FileVerify] CDownloader::_downloadFile, strRequiredMD5=" + AnsiToWide(c.md5) +
                                     L", strActualMD5=" + AnsiToWide(md5) + L", strURL=http://h/p.cab"
                               : L"[UE_FileVerify] CDownloader::_downloadFile, strRequiredSHA256=" +
                                     AnsiToWide(c.sha256) + L", strActualSHA256=" + AnsiToWide(sha) +
                                     L", strURL=http://h/p.cab")
            << label;
    }
    // No bytes: the empty text, as every MD5 of the system.
    PackInfo empty;
    PackageCheck none(empty);
    unsigned short status = 0;
    std::wstring error;
    EXPECT_TRUE(none.verdict(L"u", status, error));
}

} // namespace
