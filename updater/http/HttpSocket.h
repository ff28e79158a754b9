// The updater's only network client: one plain HTTP/1.1 request at a time over WinINet,
// collecting the whole body in memory (Download2Mem), handing it piece by piece to a sink
// (Download), or reading and dropping it (Send). Callers retry over their host lists; one call
// sends one request (and one more per redirect, at most kMaxRedirects).
//
// Every request ends by itself: a request whose header or body stays silent for the silence
// limit fails as a network failure (WinINet's own receive time-out does not end such a wait
// under Wine). Another thread aborts a running request with Close(): the call then returns
// within about kWaitSliceMs, whether WinINet notices the close or not.
//
// How: the WinINet calls of a request run on a fetch thread of their own, which hands the
// status and the body's pieces (up to kChunk bytes each, a few pieces queued at most) to the
// calling thread; the caller waits for them with its own clock, and every callback (OnHeader,
// OnData, OnFinish, OnError) runs on the calling thread. A request given up (closed, silent
// too long, or a bounded answer read far enough) leaves its fetch thread to end by itself when
// its blocked WinINet call returns, which WinINet's time-outs (set a little above the silence
// limit) ensure; it touches nothing of the caller's after that.
#pragma once
#include <windows.h>
#include <wininet.h>
#include <atomic>
#include <cstddef>
#include <string>
#include "updater/http/MemoryBuffer.h"

namespace quelo {

// How the request engine reports to its client, in this order: OnHeader once on the first
// read of the body, OnData per chunk, OnFinish once at the end; OnError at a failed stage.
class HttpEvents {
public:
    virtual ~HttpEvents() = default;
    // False stops the read (the request fails).
    virtual bool OnHeader(DWORD contentLength, DWORD status) = 0;
    virtual bool OnData(const void* bytes, DWORD count) = 0;
    virtual void OnFinish(bool ok) = 0;
    virtual void OnError(int stage, DWORD code) = 0;
};

// Where Download puts a body: every piece, in order. False stops the read (the request fails).
class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    virtual bool Accept(const void* bytes, DWORD count) = 0;
};

// Stages passed to OnError.
enum HttpStage : int {
    HS_Open = 0,        // InternetOpenW
    HS_CrackUrl = 1,    // splitting the URL
    HS_Connect = 2,     // InternetConnectW
    HS_OpenRequest = 3, // HttpOpenRequestW
    HS_SendEx = 4,      // HttpSendRequestExW (with a body)
    HS_EndRequest = 5,  // HttpEndRequestW
    HS_Send = 6,        // HttpSendRequestW; also no answer within the silence limit
                        // (ERROR_INTERNET_TIMEOUT) and too many redirects (ERROR_HTTP_REDIRECT_FAILED)
    HS_QueryStatus = 7, // reading the status code
    HS_Status = 8,      // status not accepted; the code is the HTTP status
};

class HttpSocket : public HttpEvents {
public:
    // The largest piece read from WinINet and handed to OnData.
    static constexpr DWORD kChunk = 64 * 1024;
    // A request whose header or body stays silent this long fails (ERROR_INTERNET_TIMEOUT).
    static constexpr DWORD kSilenceLimitMs = 60000;
    // Redirects followed per request; one more fails it (ERROR_HTTP_REDIRECT_FAILED).
    static constexpr int kMaxRedirects = 10;
    // How often a waiting request looks for a Close() from another thread.
    static constexpr DWORD kWaitSliceMs = 50;

    // The silence limit requests use: kSilenceLimitMs, except in test builds, where a test may
    // shorten it (setSilenceLimitForTests, or QUELO_HTTP_SILENCE_MS in the environment of a
    // test build's process). What ships reads no such setting.
    static DWORD silenceLimitMs();
#ifdef QUELO_TEST_SEAMS
    // 0 restores the environment's value or kSilenceLimitMs.
    static void setSilenceLimitForTests(DWORD ms);
#endif

    HttpSocket() = default;
    ~HttpSocket() override;
    HttpSocket(const HttpSocket&) = delete;
    HttpSocket& operator=(const HttpSocket&) = delete;

    // GET (or POST with a body) of `url`; the body goes into `buffer`. True when the request
    // succeeded and the buffer holds exactly Content-Length bytes (so a non-empty body without
    // Content-Length fails). A body longer than its Content-Length stops the read and fails.
    bool Download2Mem(const wchar_t* url, MemoryBuffer* buffer, const void* body = nullptr, DWORD bodyLength = 0);
    // The same with the body handed to `sink` as it arrives (nothing is collected): true when
    // the request succeeded and the sink accepted exactly Content-Length bytes.
    bool Download(const wchar_t* url, HttpBodySink& sink);
    // The same with the body read and dropped; the request's result. With an answer limit
    // (setAnswerLimits), the read stops after that many bytes, which counts as a success.
    bool Send(const wchar_t* url, const void* body = nullptr, DWORD bodyLength = 0);
    // For Send: read at most `maxBytes` of an answer (0: all of it), and give the whole request
    // at most `totalMs` (0: no limit beyond the silence limit), after which it fails.
    void setAnswerLimits(size_t maxBytes, DWORD totalMs)
    {
        answerLimit_ = maxBytes;
        totalLimitMs_ = totalMs;
    }
    // Closes the internet handle, if one is open. Safe from another thread: a request blocked
    // on it then fails within about kWaitSliceMs.
    void Close();

    // HTTP status of the last response whose status was accepted (200, 204, 206, 214).
    DWORD status() const { return status_; }
    // Content-Length of that response, 0 when absent.
    DWORD contentLength() const { return contentLength_; }
    // The Windows error code or HTTP status of the last failure, 0 after a success.
    DWORD lastError() const { return lastError_; }
    bool result() const { return result_; }

    // HttpEvents, as the request engine calls them.
    bool OnHeader(DWORD contentLength, DWORD status) override;
    bool OnData(const void* bytes, DWORD count) override;
    void OnFinish(bool ok) override;
    void OnError(int stage, DWORD code) override;

    // Starts a request's bookkeeping as a request does (body destination set, result cleared);
    // tests drive the events with it. Null buffer: the body is dropped.
    void beginRequest(MemoryBuffer* buffer);
    void beginRequest(HttpBodySink* sink);

private:
    bool request(const wchar_t* url, const void* body, DWORD bodyLength, size_t answerLimit, DWORD totalMs);

    std::atomic<HINTERNET> internet_{nullptr};
    MemoryBuffer* buffer_ = nullptr;
    HttpBodySink* sink_ = nullptr;
    unsigned long long received_ = 0; // body bytes accepted in this request
    bool result_ = false;
    DWORD status_ = 0;
    DWORD contentLength_ = 0;
    DWORD lastError_ = 0;
    size_t answerLimit_ = 0;
    DWORD totalLimitMs_ = 0;
};

// "HostName=%s, IpList=%s" with the IPv4 addresses the URL's host resolves to (sorted, each
// followed by "|"), or empty when the URL has no host or the host does not resolve. For error
// reports; writes one log line either way.
std::wstring FetchURLDetail(const std::wstring& url);

} // namespace quelo
