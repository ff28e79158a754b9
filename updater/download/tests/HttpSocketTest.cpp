// The HTTP client against the test server on 127.0.0.1.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "updater/base/tests/LogCapture.h"
#include "updater/download/HttpSocket.h"

using namespace quelo;
using quelo::test::narrow;
using quelo::test::Route;
using quelo::test::UpdateServer;

namespace {

// Takes the length from size() and not from a terminator, so zero bytes inside a body survive the
// comparison.
std::string bodyOf(const MemoryBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Each test gets its own server, started before the body runs; the fatal assertion in SetUp keeps
// a test from running against a server that did not start.
class HttpSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }
    std::wstring url(const std::wstring& target) { return server.baseUrl() + target; }
    UpdateServer server;
};

// The whole text is compared, and the repeating alphabet makes a lost or misplaced piece visible
// even where the length still fits.
TEST_F(HttpSocketTest, CollectsABodyOfAnnouncedLengthWhole)
{
    std::string big;
    for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
    server.setRoutes({Route::reply("/big", 200, big)});
    HttpSocket s;
    MemoryBuffer b;
    ASSERT_TRUE(s.Download2Mem(url(L"/big").c_str(), &b));
    EXPECT_EQ(bodyOf(b), big);
    EXPECT_EQ(s.status(), 200u);
    EXPECT_EQ(s.contentLength(), 5000u);
    EXPECT_EQ(s.lastError(), 0u);
}

TEST_F(HttpSocketTest, AcceptedStatusesAndA204WithoutBody)
{
    struct Case {
        int status;
        bool ok;
    } cases[] = {{200, true},  {204, true},      {206, true},  {214, true},
                 {201, false}, {302 + 2, false}, {404, false}, {500, false}};
    // A new socket for each case, so the status of 0 expected after a refusal cannot be hidden by
    // a value left from an accepted one. The 302 + 2 row is status 304.
    for (const auto& c : cases) {
        server.setRoutes({Route::reply("/s", c.status, c.status == 204 ? "" : "xy")});
        HttpSocket s;
        MemoryBuffer b;
        EXPECT_EQ(s.Download2Mem(url(L"/s").c_str(), &b), c.ok) << c.status;
        if (c.ok) {
            EXPECT_EQ(s.status(), static_cast<DWORD>(c.status));
            EXPECT_EQ(bodyOf(b), c.status == 204 ? "" : "xy");
        } else {
            EXPECT_EQ(s.lastError(), static_cast<DWORD>(c.status)) << "stage 8 records the status";
            EXPECT_EQ(s.status(), 0u) << "a refused status is not recorded";
        }
    }
}

// One socket serves both requests: 206 is accepted, then 404 is refused. Afterwards status() still
// says 206 while lastError() says 404, so the outcome of the latest request has to be read from
// result() or the return value, not from status().
TEST_F(HttpSocketTest, A404KeepsThePreviousStatus)
{
    server.setRoutes({Route::reply("/ok", 206, "abc"), Route::reply("/missing", 404, "no")});
    HttpSocket s;
    MemoryBuffer b1, b2;
    ASSERT_TRUE(s.Download2Mem(url(L"/ok").c_str(), &b1));
    EXPECT_FALSE(s.Download2Mem(url(L"/missing").c_str(), &b2));
    EXPECT_EQ(s.status(), 206u);
    EXPECT_EQ(s.lastError(), 404u);
    EXPECT_FALSE(s.result());
}

// The status line is accepted and recorded as 200 before the missing length fails the download.
// Send keeps no body and needs no length, so a second, unused socket succeeds on the same route.
TEST_F(HttpSocketTest, ABodyWithoutContentLengthFailsDownloadButNotSend)
{
    Route r = Route::reply("/nolen", 200, "some body without a length");
    r.noContentLength = true;
    server.setRoutes({r});
    HttpSocket s;
    MemoryBuffer b;
    EXPECT_FALSE(s.Download2Mem(url(L"/nolen").c_str(), &b));
    EXPECT_EQ(s.status(), 200u);
    HttpSocket t;
    EXPECT_TRUE(t.Send(url(L"/nolen").c_str()));
}

TEST_F(HttpSocketTest, TheWholeQueryStringReachesTheServer)
{
    server.setRoutes({Route::reply("/check4update", 204)});
    HttpSocket s;
    MemoryBuffer b;
    // The route is registered by its path alone; the assertion is on the request line that
    // arrived, so a query cut short or re-encoded on the way would show.
    const std::wstring target = L"/check4update?pid=quelo&t=20260101010101&sv=04000100&f=0&n=abc&uid=7";
    ASSERT_TRUE(s.Download2Mem(url(target).c_str(), &b));
    const auto lines = server.requestLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "GET /check4update?pid=quelo&t=20260101010101&sv=04000100&f=0&n=abc&uid=7 HTTP/1.1");
}

// Records the stages the request engine reports.
struct StageSocket : HttpSocket {
    std::vector<std::pair<int, DWORD>> errors;
    // Records first, then hands the error to the base class so that the socket's own error state
    // is still set; the tests read lastError() as well as the recorded pairs.
    void OnError(int stage, DWORD code) override
    {
        errors.push_back({stage, code});
        HttpSocket::OnError(stage, code);
    }
};

TEST_F(HttpSocketTest, FailuresNameTheirStage)
{
    server.setRoutes({Route::reply("/missing", 404, "no")});
    // The cases fail at different depths: after an answer has come, while connecting, and while
    // the URL is still being taken apart.
    struct Case {
        std::wstring url;
        int stage;
        DWORD code;
    } cases[] = {
        {url(L"/missing"), HS_Status, 404},
        {L"http://" + server.refusingHost() + L"/x", HS_Send, ERROR_INTERNET_CANNOT_CONNECT},
        {L"not a url", HS_CrackUrl, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    };
    for (const auto& c : cases) {
        StageSocket s;
        MemoryBuffer b;
        EXPECT_FALSE(s.Download2Mem(c.url.c_str(), &b));
        // One failure must be reported exactly once. This check is fatal because the next lines
        // read errors[0], which does not exist in an empty list.
        ASSERT_EQ(s.errors.size(), 1u) << narrow(c.url);
        EXPECT_EQ(s.errors[0].first, c.stage) << narrow(c.url);
        EXPECT_EQ(s.errors[0].second, c.code) << narrow(c.url);
        EXPECT_EQ(s.lastError(), c.code);
    }
}

// The elapsed time and the server's request count are checked together: the call has to end within
// one receive slice, and the server must have seen a single request.
TEST_F(HttpSocketTest, AConnectionDroppedWithoutAnswerFailsOnceWithoutAResend)
{
    Route drop = Route::reply("/drop", 200, "never sent");
    drop.dropConnection = true;
    server.setRoutes({drop});
    StageSocket s;
    MemoryBuffer b;
    const ULONGLONG at = ::GetTickCount64();
    EXPECT_FALSE(s.Download2Mem(url(L"/drop").c_str(), &b));
    EXPECT_LT(::GetTickCount64() - at, static_cast<ULONGLONG>(HttpSocket::kReceiveSliceMs));
    EXPECT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(server.requestLines().size(), 1u) << "a quick abort is not taken for a slow server";
}

TEST_F(HttpSocketTest, ARefusingHostFailsAtTheSend)
{
    HttpSocket s;
    MemoryBuffer b;
    EXPECT_FALSE(s.Download2Mem((L"http://" + server.refusingHost() + L"/x").c_str(), &b));
    EXPECT_EQ(s.lastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

// The server sends 3000 of 100000 bytes and then stalls for 30 seconds. Close comes after about
// 0.7 seconds, and the download has to return false within 2 seconds of it, far earlier than the
// stall would end by itself.
TEST_F(HttpSocketTest, CloseFromAnotherThreadEndsAStalledBodyPromptly)
{
    Route r = Route::reply("/stall", 200, std::string(100000, 'z'));
    r.stallAfter = 3000;
    r.stallSeconds = 30;
    server.setRoutes({r});
    HttpSocket s;
    MemoryBuffer b;
    ULONGLONG closedAt = 0, endedAt = 0;
    bool ok = true;
    std::thread worker([&] {
        ok = s.Download2Mem(url(L"/stall").c_str(), &b);
        endedAt = ::GetTickCount64();
    });
    ::Sleep(700); // the first bytes have arrived and the read blocks
    closedAt = ::GetTickCount64();
    s.Close();
    // The join comes before the checks because the worker writes ok, endedAt and the buffer;
    // reading them earlier would be a data race.
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(endedAt - closedAt, 2000u);
    EXPECT_LE(b.size(), 3000u);
}

// The first route sends 1000 of its 2003 bytes, rests 2 seconds and sends the remaining 1003; the
// second stays silent for 1.6 seconds before its headers. Both run on one socket, so the second
// also shows that a socket can be used again after a slow transfer.
TEST_F(HttpSocketTest, WaitsOnThroughPausesLongerThanAReceiveSlice)
{
    // A pause of several receive slices in the middle of the body, then the rest: no time-out.
    Route pause = Route::reply("/pause", 200, std::string(2000, 'p') + "end");
    pause.stallAfter = 1000;
    pause.stallSeconds = 2;
    pause.resumeAfterStall = true;
    // A server that takes several slices before it answers at all.
    Route late = Route::reply("/late", 200, "late");
    late.delayMs = 1600;
    server.setRoutes({pause, late});
    HttpSocket s;
    MemoryBuffer b;
    EXPECT_TRUE(s.Download2Mem(url(L"/pause").c_str(), &b)) << s.lastError();
    EXPECT_EQ(bodyOf(b), std::string(2000, 'p') + "end");
    MemoryBuffer c;
    EXPECT_TRUE(s.Download2Mem(url(L"/late").c_str(), &c)) << s.lastError();
    EXPECT_EQ(bodyOf(c), "late");
}

// Calls the handlers directly, without a network, in the order a request would: beginRequest,
// OnHeader with length and status, then OnData. Two pieces of 5 fill the announced 10 bytes; the
// next byte is refused and leaves the buffer at 10.
TEST(HttpEventsTest, ABodyLongerThanItsContentLengthStopsTheRead)
{
    HttpSocket s;
    MemoryBuffer b;
    s.beginRequest(&b);
    ASSERT_TRUE(s.OnHeader(10, 200));
    EXPECT_TRUE(s.OnData("12345", 5));
    EXPECT_TRUE(s.OnData("67890", 5));
    EXPECT_FALSE(s.OnData("x", 1)) << "the eleventh byte exceeds Content-Length";
    EXPECT_EQ(b.size(), 10u);
    EXPECT_FALSE(s.result());
    EXPECT_NE(s.lastError(), 0u);
}

// A null buffer selects the mode that drops the body. Three bytes against an announced length of 0
// would be too many for a download, yet here they are accepted and the request finishes without an
// error.
TEST(HttpEventsTest, SendDropsTheBodyWhateverItsLength)
{
    HttpSocket s;
    s.beginRequest(nullptr);
    ASSERT_TRUE(s.OnHeader(0, 200));
    EXPECT_TRUE(s.OnData("abc", 3));
    s.OnFinish(true);
    EXPECT_TRUE(s.result());
    EXPECT_EQ(s.lastError(), 0u);
}

TEST(HttpSocketArgs, NullUrlOrBufferFailsAtOnce)
{
    HttpSocket s;
    MemoryBuffer b;
    EXPECT_FALSE(s.Download2Mem(nullptr, &b));
    EXPECT_FALSE(s.Download2Mem(L"http://127.0.0.1:1/", nullptr));
}

// The port and the path do not appear in the detail text, and the address in the list is followed
// by a bar. The .invalid domain is reserved and never resolves, so the lookup fails on every
// machine; the log line is still written, with an empty detail.
TEST(FetchURLDetailTest, ResolvesLoopbackAndGivesNothingForAnUnknownHost)
{
    EXPECT_EQ(FetchURLDetail(L"http://127.0.0.1:8080/a/b.cab"), L"HostName=127.0.0.1, IpList=127.0.0.1|");
    quelo::test::LogCapture log;
    EXPECT_EQ(FetchURLDetail(L"http://no-such-host.invalid/x"), L"");
    EXPECT_TRUE(log.has(L"CDownloader::FetchURLDetail, strURL=http://no-such-host.invalid/x, strDetail="));
    EXPECT_EQ(FetchURLDetail(L"not a url"), L"");
}

} // namespace
