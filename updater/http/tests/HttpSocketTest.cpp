// The HTTP client against the test server on 127.0.0.1.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "updater/base/tests/LogCapture.h"
#include "updater/http/HttpSocket.h"
#include "updater/http/tests/SilenceLimit.h"

using namespace quelo;
using quelo::test::narrow;
using quelo::test::Route;
using quelo::test::SilenceLimit;
using quelo::test::UpdateServer;

namespace {

std::string bodyOf(const MemoryBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

class HttpSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }
    std::wstring url(const std::wstring& target) { return server.baseUrl() + target; }
    UpdateServer server;
};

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
    const std::wstring target = L"/check4update?pid=quelo&t=20260101010101&sv=04000100&f=0&n=abc&uid=7";
    ASSERT_TRUE(s.Download2Mem(url(target).c_str(), &b));
    const auto lines = server.requestLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "GET /check4update?pid=quelo&t=20260101010101&sv=04000100&f=0&n=abc&uid=7 HTTP/1.1");
}

// Records the stages the request engine reports.
struct StageSocket : HttpSocket {
    std::vector<std::pair<int, DWORD>> errors;
    void OnError(int stage, DWORD code) override
    {
        errors.push_back({stage, code});
        HttpSocket::OnError(stage, code);
    }
};

TEST_F(HttpSocketTest, FailuresNameTheirStage)
{
    server.setRoutes({Route::reply("/missing", 404, "no")});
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
        ASSERT_EQ(s.errors.size(), 1u) << narrow(c.url);
        EXPECT_EQ(s.errors[0].first, c.stage) << narrow(c.url);
        EXPECT_EQ(s.errors[0].second, c.code) << narrow(c.url);
        EXPECT_EQ(s.lastError(), c.code);
    }
}

TEST_F(HttpSocketTest, AConnectionDroppedWithoutAnswerFailsOnceWithoutAResend)
{
    Route drop = Route::reply("/drop", 200, "never sent");
    drop.dropConnection = true;
    server.setRoutes({drop});
    StageSocket s;
    MemoryBuffer b;
    const ULONGLONG at = ::GetTickCount64();
    EXPECT_FALSE(s.Download2Mem(url(L"/drop").c_str(), &b));
    EXPECT_LT(::GetTickCount64() - at, 2000u);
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
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(endedAt - closedAt, 2000u);
    EXPECT_LE(b.size(), 3000u);
}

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

TEST_F(HttpSocketTest, ASlowServerGetsEachRequestOnce)
{
    // Answers that begin after several seconds: the request waits for them and is never sent
    // again.
    Route slowGet = Route::reply("/check4update", 200, "updateV2.xml\r\n");
    slowGet.delayMs = 3000;
    Route slowReport = Route::reply("/report", 200, "thanks");
    slowReport.delayMs = 3000;
    server.setRoutes({slowGet, slowReport});
    HttpSocket s;
    MemoryBuffer b;
    EXPECT_TRUE(s.Download2Mem(url(L"/check4update?pid=quelo").c_str(), &b)) << s.lastError();
    EXPECT_EQ(bodyOf(b), "updateV2.xml\r\n");
    HttpSocket t;
    EXPECT_TRUE(t.Send(url(L"/report?r=1").c_str())) << t.lastError();
    EXPECT_EQ(server.requestCount("/check4update"), 1);
    EXPECT_EQ(server.requestCount("/report"), 1);
}

TEST_F(HttpSocketTest, SilenceBeforeTheHeaderOrInTheBodyEndsTheRequestAtTheLimit)
{
    SilenceLimit limit(1500);
    Route silent = Route::reply("/silent", 200, "never");
    silent.silent = true;
    Route stalled = Route::reply("/stalled", 200, std::string(200000, 's'));
    stalled.stallAfter = 70000; // a piece or two arrive, then nothing more
    stalled.stallSeconds = 600;
    server.setRoutes({silent, stalled});
    struct Case {
        const wchar_t* target;
        bool send;
        bool headerArrives;
    } cases[] = {{L"/silent", false, false}, {L"/silent", true, false}, {L"/stalled", false, true},
                 {L"/stalled", true, true}};
    for (const auto& c : cases) {
        server.clearRequests();
        StageSocket s;
        MemoryBuffer b;
        const ULONGLONG at = ::GetTickCount64();
        const bool ok = c.send ? s.Send(url(c.target).c_str()) : s.Download2Mem(url(c.target).c_str(), &b);
        const ULONGLONG took = ::GetTickCount64() - at;
        const std::string what = narrow(c.target) + (c.send ? " Send" : " Download2Mem");
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(s.lastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT)) << what;
        EXPECT_GE(took, 1400u) << what;
        EXPECT_LT(took, 4500u) << what;
        EXPECT_EQ(server.requestLines().size(), 1u) << what << ": one request per try";
        if (c.headerArrives) {
            EXPECT_TRUE(s.errors.empty()) << what << ": a failed body read reports no stage";
            EXPECT_EQ(s.status(), 200u) << what;
        } else {
            ASSERT_EQ(s.errors.size(), 1u) << what;
            EXPECT_EQ(s.errors[0].first, HS_Send) << what;
        }
    }
}

TEST_F(HttpSocketTest, CloseEndsARequestWaitingForItsHeaderAtOnce)
{
    Route silent = Route::reply("/silent", 200, "never");
    silent.silent = true;
    server.setRoutes({silent});
    HttpSocket s;
    MemoryBuffer b;
    bool ok = true;
    ULONGLONG endedAt = 0;
    std::thread worker([&] {
        ok = s.Download2Mem(url(L"/silent").c_str(), &b);
        endedAt = ::GetTickCount64();
    });
    ASSERT_TRUE(quelo::test::waitFor([&] { return server.requestCount("/silent") == 1; }, 10000));
    const ULONGLONG closedAt = ::GetTickCount64();
    s.Close();
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(endedAt - closedAt, 1000u);
    EXPECT_EQ(server.requestCount("/silent"), 1);
    // The socket serves the next request as usual.
    server.setRoutes({Route::reply("/after", 200, "fine")});
    MemoryBuffer c;
    EXPECT_TRUE(s.Download2Mem(url(L"/after").c_str(), &c));
    EXPECT_EQ(bodyOf(c), "fine");
}

TEST_F(HttpSocketTest, RedirectsAreFollowedUpToTheLimit)
{
    server.setRoutes({Route::redirect("/loop", "/loop"), Route::redirect("/a", "/b", 301),
                      Route::redirect("/b", narrow(server.baseUrl()) + "/c", 307),
                      Route::reply("/c", 200, "arrived")});
    StageSocket s;
    MemoryBuffer b;
    EXPECT_TRUE(s.Download2Mem(url(L"/a").c_str(), &b)) << s.lastError();
    EXPECT_EQ(bodyOf(b), "arrived");
    EXPECT_EQ(server.requestTargets(), (std::vector<std::string>{"/a", "/b", "/c"}));

    server.clearRequests();
    StageSocket loop;
    MemoryBuffer l;
    const ULONGLONG at = ::GetTickCount64();
    EXPECT_FALSE(loop.Download2Mem(url(L"/loop").c_str(), &l));
    EXPECT_LT(::GetTickCount64() - at, 5000u);
    EXPECT_EQ(loop.lastError(), static_cast<DWORD>(ERROR_HTTP_REDIRECT_FAILED));
    ASSERT_EQ(loop.errors.size(), 1u);
    EXPECT_EQ(loop.errors[0].first, HS_Send);
    EXPECT_EQ(server.requestCount("/loop"), HttpSocket::kMaxRedirects + 1);
}

TEST_F(HttpSocketTest, ABoundedAnswerIsReadOnlyUpToItsLimit)
{
    Route endless = Route::reply("/endless", 200);
    endless.endless = true;
    Route trickle = Route::reply("/trickle", 200);
    trickle.endless = true;
    trickle.endlessPiece = 1;
    trickle.endlessIntervalMs = 100; // never silent, never ending
    server.setRoutes({endless, trickle});

    struct Counting : HttpSocket {
        unsigned long long bytes = 0;
        bool OnData(const void* p, DWORD n) override
        {
            bytes += n;
            return HttpSocket::OnData(p, n);
        }
    };
    Counting s;
    s.setAnswerLimits(64 * 1024, 2000);
    const ULONGLONG at = ::GetTickCount64();
    EXPECT_TRUE(s.Send(url(L"/endless").c_str())) << "an answer read far enough counts as delivered";
    EXPECT_LT(::GetTickCount64() - at, 2000u);
    EXPECT_GE(s.bytes, 64u * 1024);
    EXPECT_LE(s.bytes, 64u * 1024 + HttpSocket::kChunk);

    Counting t;
    t.setAnswerLimits(64 * 1024, 1500);
    const ULONGLONG at2 = ::GetTickCount64();
    EXPECT_FALSE(t.Send(url(L"/trickle").c_str()));
    const ULONGLONG took = ::GetTickCount64() - at2;
    EXPECT_GE(took, 1400u);
    EXPECT_LT(took, 4000u) << "the whole request is bounded, not only each silence";
    EXPECT_EQ(t.lastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(server.requestCount("/trickle"), 1);
}

TEST_F(HttpSocketTest, ABodyThatTricklesIsNotSilentHoweverLongItTakes)
{
    // A byte every 100 ms for longer than the silence limit: every byte counts as a sign of
    // life as it arrives, none is held back until a piece is full.
    SilenceLimit limit(1000);
    Route trickle = Route::reply("/trickle", 200);
    trickle.endless = true;
    trickle.endlessPiece = 1;
    trickle.endlessIntervalMs = 100;
    server.setRoutes({trickle});
    HttpSocket s;
    s.setAnswerLimits(25, 0);
    const ULONGLONG at = ::GetTickCount64();
    EXPECT_TRUE(s.Send(url(L"/trickle").c_str())) << s.lastError();
    EXPECT_GE(::GetTickCount64() - at, 2000u);
}

TEST_F(HttpSocketTest, ABodyGoesToASinkInPiecesOfAtMostTheChunk)
{
    std::string big;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) big += static_cast<char>(i * 7 + i / 4096);
    Route endless = Route::reply("/endless", 200);
    endless.endless = true;
    server.setRoutes({Route::reply("/big", 200, big), endless});
    struct Collect : HttpBodySink {
        std::string bytes;
        size_t pieces = 0, largest = 0;
        size_t refuseAfter = ~size_t(0);
        bool Accept(const void* p, DWORD n) override
        {
            ++pieces;
            largest = std::max<size_t>(largest, n);
            bytes.append(static_cast<const char*>(p), n);
            return bytes.size() < refuseAfter;
        }
    };
    HttpSocket s;
    Collect sink;
    ASSERT_TRUE(s.Download(url(L"/big").c_str(), sink)) << s.lastError();
    EXPECT_TRUE(sink.bytes == big);
    EXPECT_LE(sink.largest, static_cast<size_t>(HttpSocket::kChunk));
    EXPECT_LT(sink.pieces, big.size() / 4096) << "pieces far larger than the old 1,023 bytes";

    Collect refusing;
    refusing.refuseAfter = 100000;
    EXPECT_FALSE(s.Download(url(L"/big").c_str(), refusing)) << "a sink that refuses stops the read";
    EXPECT_LT(refusing.bytes.size(), big.size());

    Collect noLength;
    EXPECT_FALSE(s.Download(url(L"/endless").c_str(), noLength)) << "an endless body without a length";
    EXPECT_TRUE(noLength.bytes.empty()) << "is refused before its first byte reaches the sink";
}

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

TEST(HttpEventsTest, SendDropsTheBodyWhateverItsLength)
{
    HttpSocket s;
    s.beginRequest(static_cast<MemoryBuffer*>(nullptr));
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

TEST(FetchURLDetailTest, ResolvesLoopbackAndGivesNothingForAnUnknownHost)
{
    EXPECT_EQ(FetchURLDetail(L"http://127.0.0.1:8080/a/b.cab"), L"HostName=127.0.0.1, IpList=127.0.0.1|");
    quelo::test::LogCapture log;
    EXPECT_EQ(FetchURLDetail(L"http://no-such-host.invalid/x"), L"");
    EXPECT_TRUE(log.has(L"CDownloader::FetchURLDetail, strURL=http://no-such-host.invalid/x, strDetail="));
    EXPECT_EQ(FetchURLDetail(L"not a url"), L"");
}

} // namespace
