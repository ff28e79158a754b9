// The WinINet side of one HTTP request, run on a fetch thread of its own (see HttpSocket.h):
// connect, send, follow redirects (at most HttpSocket::kMaxRedirects), read the status, then
// read the body in pieces of up to HttpSocket::kChunk bytes into a small queue that the
// calling thread empties. The caller waits for the fetch's events with its own clock; when it
// gives the request up (abandon) the fetch thread stops at its next step, touches no handle
// after that, and ends by itself once its blocked WinINet call returns.
#pragma once
#include <windows.h>
#include <wininet.h>
#include <memory>
#include <string>

namespace quelo::http_detail {

// A piece of the body, owned by the fetch; handed back with Fetch::release.
struct Piece {
    std::unique_ptr<char[]> bytes;
    DWORD size = 0;
};

struct FetchEvent {
    enum Kind {
        Nothing, // nothing new within the wait
        Failed,  // the request failed before its status was accepted: stage and code
        Header,  // the status was accepted: status and contentLength (0 when absent)
        Data,    // a piece of the body
        End,     // the body ended: ok, or a failed read with code
    } kind = Nothing;
    int stage = 0;
    DWORD code = 0;
    DWORD status = 0;
    DWORD contentLength = 0;
    Piece* piece = nullptr;
    bool ok = false;
};

class Fetch {
public:
    // Starts the fetch thread for `url` on the internet handle (which the caller owns and
    // closes). `body` must outlive the fetch's send, so it is copied. WinINet's own receive,
    // send and connect time-outs are set to `wininetTimeoutMs`. Null when no thread starts.
    static std::shared_ptr<Fetch> start(HINTERNET internet, const std::wstring& url, const void* body,
                                        DWORD bodyLength, DWORD wininetTimeoutMs);

    // The next event, waiting at most `waitMs`: Header or Failed first, then Data pieces in
    // order, then End. A Data piece goes back with release() once used.
    FetchEvent next(DWORD waitMs);
    void release(Piece* piece);
    // Gives the request up: the fetch thread stops at its next step and leaves every handle
    // alone (the caller closes the internet handle, which takes its children with it).
    void abandon();

    ~Fetch();
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

private:
    Fetch() = default;
    struct State;
    static DWORD WINAPI threadProc(LPVOID arg);
    void run();
    std::unique_ptr<State> s_;
};

} // namespace quelo::http_detail
