// The updater's only network client: one plain HTTP/1.1 request at a time over WinINet,
// collecting the whole body in memory (Download2Mem) or reading and dropping it (Send).
// No time-outs or retries of its own: callers retry over their host lists, and another
// thread aborts a running request with Close().
#pragma once
#include <windows.h>
#include <wininet.h>
#include <atomic>
#include <cstddef>
#include <string>
#include "updater/download/MemoryBuffer.h"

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

// Stages passed to OnError.
enum HttpStage : int {
    HS_Open = 0,        // InternetOpenW
    HS_CrackUrl = 1,    // splitting the URL
    HS_Connect = 2,     // InternetConnectW
    HS_OpenRequest = 3, // HttpOpenRequestW
    HS_SendEx = 4,      // HttpSendRequestExW (with a body)
    HS_EndRequest = 5,  // HttpEndRequestW
    HS_Send = 6,        // HttpSendRequestW
    HS_QueryStatus = 7, // reading the status code
    HS_Status = 8,      // status not accepted; the code is the HTTP status
};

class HttpSocket : public HttpEvents {
public:
    // The largest chunk handed to OnData.
    static constexpr DWORD kChunk = 1023;
    // How long one wait for body data lasts before the request looks for a Close() from
    // another thread; the wait then goes on (a request has no overall time-out).
    static constexpr DWORD kReceiveSliceMs = 500;
    // A server that has not begun to answer within a slice is asked again with the slice
    // doubled, up to this; then the request fails as WinINet's own time-out would fail it.
    static constexpr DWORD kMaxSliceMs = 32000;

    HttpSocket() = default;
    ~HttpSocket() override;
    HttpSocket(const HttpSocket&) = delete;
    HttpSocket& operator=(const HttpSocket&) = delete;

    // GET (or POST with a body) of `url`; the body goes into `buffer`. True when the request
    // succeeded and the buffer holds exactly Content-Length bytes (so a non-empty body without
    // Content-Length fails). A body longer than its Content-Length stops the read and fails.
    bool Download2Mem(const wchar_t* url, MemoryBuffer* buffer, const void* body = nullptr, DWORD bodyLength = 0);
    // The same with the body read and dropped; the request's result.
    bool Send(const wchar_t* url, const void* body = nullptr, DWORD bodyLength = 0);
    // Closes the internet handle, if one is open. Safe from another thread: a request blocked
    // on it then fails within about kReceiveSliceMs.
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

    // Starts a request's bookkeeping as a request does (buffer pointer set, result cleared);
    // tests drive the events with it.
    void beginRequest(MemoryBuffer* buffer);

private:
    bool request(const wchar_t* url, MemoryBuffer* buffer, const void* body, DWORD bodyLength);
    bool readBody(HINTERNET request, HINTERNET internet);

    std::atomic<HINTERNET> internet_{nullptr};
    MemoryBuffer* buffer_ = nullptr;
    bool result_ = false;
    bool headerSeen_ = false;
    DWORD status_ = 0;
    DWORD contentLength_ = 0;
    DWORD lastError_ = 0;
};

// "HostName=%s, IpList=%s" with the IPv4 addresses the URL's host resolves to (sorted, each
// followed by "|"), or empty when the URL has no host or the host does not resolve. For error
// reports; writes one log line either way.
std::wstring FetchURLDetail(const std::wstring& url);

} // namespace quelo
