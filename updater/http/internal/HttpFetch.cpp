#include "updater/http/internal/HttpFetch.h"
#include <cstring>
#include <cwchar>
#include <deque>
#include <vector>
#include "common/Handle.h"
#include "common/Lock.h"
#include "updater/http/HttpSocket.h"

namespace quelo::http_detail {

namespace {

// Pieces queued for the caller at most: enough to keep reading while the caller hashes and
// writes one, little memory (512 KiB).
constexpr size_t kQueued = 8;
// A read that completes within this long finds the body flowing.
constexpr ULONGLONG kQuickReadMs = 20;

const wchar_t kHeader[] = L"Content-Type: application/x-www-form-urlencoded";

bool isRedirect(DWORD status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool queryNumber(HINTERNET request, DWORD what, DWORD& value)
{
    DWORD size = sizeof value, index = 0;
    return ::HttpQueryInfoW(request, what | HTTP_QUERY_FLAG_NUMBER, &value, &size, &index) != FALSE;
}

std::wstring queryText(HINTERNET request, DWORD what)
{
    std::vector<wchar_t> buffer(1024);
    for (int i = 0; i < 2; ++i) {
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), index = 0;
        if (::HttpQueryInfoW(request, what, buffer.data(), &size, &index))
            return std::wstring(buffer.data(), size / sizeof(wchar_t));
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        buffer.assign(size / sizeof(wchar_t) + 2, L'\0');
    }
    return std::wstring();
}

// `location` taken against `base`; empty when it cannot be combined.
std::wstring combineUrl(const std::wstring& base, const std::wstring& location)
{
    std::vector<wchar_t> buffer(2048);
    for (int i = 0; i < 2; ++i) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (::InternetCombineUrlW(base.c_str(), location.c_str(), buffer.data(), &length, ICU_NO_ENCODE))
            return std::wstring(buffer.data(), length);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        buffer.assign(length + 2, L'\0');
    }
    return std::wstring();
}

} // namespace

struct Fetch::State {
    // Set at the start, read by the fetch thread only.
    HINTERNET internet = nullptr;
    std::wstring url;
    std::vector<char> body;
    bool hasBody = false;
    DWORD timeoutMs = 0;

    // Win32's own lock and condition variables: under Wine they wait without a round trip
    // through the wineserver, which matters once per piece of a fast body.
    CriticalSection lock;
    CONDITION_VARIABLE toCaller = CONDITION_VARIABLE_INIT;
    CONDITION_VARIABLE toFetch = CONDITION_VARIABLE_INIT;
    bool abandoned = false;
    // The current hop's handles, closed by the fetch thread unless the request was abandoned
    // (then the caller's close of the internet handle closed them).
    ScopedInternetHandle connection;
    ScopedInternetHandle request;
    // Events not yet taken by the caller.
    bool failed = false, failedTaken = false;
    int failStage = 0;
    DWORD failCode = 0;
    bool header = false, headerTaken = false;
    DWORD status = 0, contentLength = 0;
    std::deque<Piece*> full;
    std::vector<Piece*> free;
    std::vector<std::unique_ptr<Piece>> pieces;
    bool ended = false, endTaken = false, endOk = false;
    DWORD endCode = 0;

    // Closes the hop's handles unless the caller gave the request up. Under the lock.
    void closeHop()
    {
        if (abandoned) {
            request.release();
            connection.release();
        }
        request.reset();
        connection.reset();
    }
    ~State() { closeHop(); }
};

Fetch::~Fetch() = default;

std::shared_ptr<Fetch> Fetch::start(HINTERNET internet, const std::wstring& url, const void* body, DWORD bodyLength,
                                    DWORD wininetTimeoutMs)
{
    std::shared_ptr<Fetch> fetch(new Fetch());
    fetch->s_ = std::make_unique<State>();
    State& s = *fetch->s_;
    s.internet = internet;
    s.url = url;
    s.hasBody = body != nullptr;
    if (body && bodyLength) s.body.assign(static_cast<const char*>(body), static_cast<const char*>(body) + bodyLength);
    s.timeoutMs = wininetTimeoutMs;
    auto* arg = new std::shared_ptr<Fetch>(fetch); // the thread's own reference
    const ScopedHandle thread(::CreateThread(nullptr, 0, &Fetch::threadProc, arg, 0, nullptr));
    if (!thread) {
        delete arg;
        return nullptr;
    }
    return fetch; // the thread ends by itself
}

DWORD WINAPI Fetch::threadProc(LPVOID arg)
{
    std::unique_ptr<std::shared_ptr<Fetch>> self(static_cast<std::shared_ptr<Fetch>*>(arg));
    (*self)->run();
    return 0;
}

FetchEvent Fetch::next(DWORD waitMs)
{
    State& s = *s_;
    CriticalSectionLock hold(s.lock);
    auto ready = [&] {
        return (s.failed && !s.failedTaken) || (s.header && !s.headerTaken) || !s.full.empty() ||
               (s.ended && !s.endTaken);
    };
    const ULONGLONG until = ::GetTickCount64() + waitMs;
    while (!ready()) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= until || !s.lock.sleepOn(s.toCaller, static_cast<DWORD>(until - now))) break;
    }
    FetchEvent e;
    if (s.failed && !s.failedTaken) {
        s.failedTaken = true;
        e.kind = FetchEvent::Failed;
        e.stage = s.failStage;
        e.code = s.failCode;
    } else if (s.header && !s.headerTaken) {
        s.headerTaken = true;
        e.kind = FetchEvent::Header;
        e.status = s.status;
        e.contentLength = s.contentLength;
    } else if (!s.full.empty()) {
        e.kind = FetchEvent::Data;
        e.piece = s.full.front();
        s.full.pop_front();
    } else if (s.ended && !s.endTaken) {
        s.endTaken = true;
        e.kind = FetchEvent::End;
        e.ok = s.endOk;
        e.code = s.endCode;
    }
    return e;
}

void Fetch::release(Piece* piece)
{
    State& s = *s_;
    {
        CriticalSectionLock hold(s.lock);
        s.free.push_back(piece);
    }
    ::WakeConditionVariable(&s.toFetch);
}

void Fetch::abandon()
{
    State& s = *s_;
    {
        CriticalSectionLock hold(s.lock);
        s.abandoned = true;
    }
    ::WakeConditionVariable(&s.toFetch);
}

void Fetch::run()
{
    State& s = *s_;
    auto fail = [&](int stage, DWORD code) {
        CriticalSectionLock hold(s.lock);
        s.closeHop();
        s.failed = true;
        s.failStage = stage;
        s.failCode = code;
        ::WakeConditionVariable(&s.toCaller);
    };
    auto gaveUp = [&] {
        CriticalSectionLock hold(s.lock);
        return s.abandoned;
    };

    std::wstring url = s.url;
    bool withBody = s.hasBody;
    for (int hop = 0;; ++hop) {
        if (gaveUp()) return;
        wchar_t host[256] = {};
        URL_COMPONENTSW parts{};
        parts.dwStructSize = sizeof parts;
        parts.lpszHostName = host;
        parts.dwHostNameLength = 256;
        parts.dwUrlPathLength = 1; // pointer into url: the path, query included, runs to its end
        if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return fail(HS_CrackUrl, ::GetLastError());
        const std::wstring object =
            parts.lpszUrlPath && *parts.lpszUrlPath ? std::wstring(parts.lpszUrlPath) : std::wstring(L"/");
        const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

        HINTERNET connection =
            ::InternetConnectW(s.internet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
        if (!connection) return fail(HS_Connect, ::GetLastError());
        {
            CriticalSectionLock hold(s.lock);
            if (s.abandoned) return;
            s.connection.reset(connection);
        }
        const wchar_t* accept[] = {L"*/*", nullptr};
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII |
                      INTERNET_FLAG_NO_AUTO_REDIRECT; // redirects are counted here
        if (secure) flags |= INTERNET_FLAG_SECURE;    // the system's certificate checks apply
        HINTERNET request = ::HttpOpenRequestW(connection, withBody ? L"POST" : L"GET", object.c_str(), L"HTTP/1.1",
                                               nullptr, accept, flags, 1);
        if (!request) return fail(HS_OpenRequest, ::GetLastError());
        {
            CriticalSectionLock hold(s.lock);
            if (s.abandoned) return;
            s.request.reset(request);
        }
        // WinINet's own waits end a little after the caller's silence limit, so that this
        // thread ends by itself after the caller has given a silent request up.
        DWORD timeout = s.timeoutMs;
        ::InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
        ::InternetSetOptionW(request, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
        ::InternetSetOptionW(request, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);

        const DWORD headerLength = static_cast<DWORD>(std::wcslen(kHeader));
        if (!withBody) {
            if (!::HttpSendRequestW(request, kHeader, headerLength, nullptr, 0))
                return fail(HS_Send, ::GetLastError());
        } else {
            INTERNET_BUFFERSW ib{};
            ib.dwStructSize = sizeof ib;
            ib.lpcszHeader = kHeader;
            ib.dwHeadersLength = headerLength;
            ib.dwHeadersTotal = headerLength;
            ib.lpvBuffer = s.body.empty() ? nullptr : s.body.data();
            ib.dwBufferLength = static_cast<DWORD>(s.body.size());
            ib.dwBufferTotal = static_cast<DWORD>(s.body.size());
            if (!::HttpSendRequestExW(request, &ib, nullptr, 0, 1)) return fail(HS_SendEx, ::GetLastError());
            if (!::HttpEndRequestW(request, nullptr, 0, 1)) return fail(HS_EndRequest, ::GetLastError());
        }
        DWORD status = 0;
        if (!queryNumber(request, HTTP_QUERY_STATUS_CODE, status)) return fail(HS_QueryStatus, ::GetLastError());
        if (isRedirect(status)) {
            const std::wstring location = queryText(request, HTTP_QUERY_LOCATION);
            if (!location.empty()) {
                if (hop >= HttpSocket::kMaxRedirects) return fail(HS_Send, ERROR_HTTP_REDIRECT_FAILED);
                const std::wstring next = combineUrl(url, location);
                if (next.empty()) return fail(HS_Send, ERROR_HTTP_REDIRECT_FAILED);
                {
                    CriticalSectionLock hold(s.lock);
                    s.closeHop();
                }
                url = next;
                if (status == 303) withBody = false; // "see other" is fetched with GET
                continue;
            }
        }
        if (status != 200 && status != 204 && status != 206 && status != 214) return fail(HS_Status, status);
        DWORD length = 0;
        if (!queryNumber(request, HTTP_QUERY_CONTENT_LENGTH, length)) length = 0;
        {
            CriticalSectionLock hold(s.lock);
            if (s.abandoned) return;
            s.header = true;
            s.status = status;
            s.contentLength = length;
        }
        ::WakeConditionVariable(&s.toCaller);
        break;
    }

    // The body: wait for data (InternetQueryDataAvailable blocks until some arrived, the body
    // ended, or WinINet's time-out), then read what is there, at most kChunk, so that a slow
    // server's bytes reach the caller as they come rather than when a whole piece is full.
    const HINTERNET request = s.request.get();
    DWORD readSize = 0; // how far to read beyond what is announced: 0 while the body is slow
    for (;;) {
        Piece* piece = nullptr;
        {
            CriticalSectionLock hold(s.lock);
            if (s.free.empty() && s.pieces.size() < kQueued) {
                s.pieces.push_back(std::make_unique<Piece>());
                s.pieces.back()->bytes.reset(new (std::nothrow) char[HttpSocket::kChunk]);
                if (s.pieces.back()->bytes) s.free.push_back(s.pieces.back().get());
                else s.pieces.pop_back();
            }
            while (!(s.abandoned || !s.free.empty() || s.pieces.empty())) s.lock.sleepOn(s.toFetch, INFINITE);
            if (s.abandoned) return;
            if (s.free.empty()) { // not even one piece could be allocated
                s.closeHop();
                s.ended = true;
                s.endCode = ERROR_NOT_ENOUGH_MEMORY;
                ::WakeConditionVariable(&s.toCaller);
                return;
            }
            piece = s.free.back();
            s.free.pop_back();
        }
        // Wait for data (InternetQueryDataAvailable blocks until some bytes arrive, the body
        // ends, or WinINet's time-out), then read. A slow body is read exactly as far as it has
        // arrived, so its bytes reach the caller as they come. While reads complete at once the
        // body is flowing fast, and the read grows up to a whole piece: WinINet under Wine
        // announces at most its own 8 KiB buffer at a time, and a receive of 8 KiB costs nearly
        // as much as one of 64 KiB. A read that had to wait starts small again, so that bytes
        // are held in a read for no longer than the body's own pause.
        DWORD got = 0;
        DWORD available = 0;
        const ULONGLONG waitedFrom = ::GetTickCount64();
        // Asking what is announced costs a receive of its own: a body flowing at full pieces is
        // read without asking.
        BOOL ok = readSize == HttpSocket::kChunk ? TRUE : ::InternetQueryDataAvailable(request, &available, 0, 0);
        DWORD want = HttpSocket::kChunk;
        if (ok) {
            if (available > 0 && available < HttpSocket::kChunk) want = available > readSize ? available : readSize;
            ok = ::InternetReadFile(request, piece->bytes.get(), want, &got);
        }
        const DWORD error = ok ? 0 : ::GetLastError();
        if (ok && got == want && ::GetTickCount64() - waitedFrom <= kQuickReadMs)
            readSize = want * 2 < HttpSocket::kChunk ? want * 2 : HttpSocket::kChunk;
        else
            readSize = 0;
        CriticalSectionLock hold(s.lock);
        if (s.abandoned) return;
        if (!ok || got == 0) {
            s.free.push_back(piece);
            s.closeHop();
            s.ended = true;
            s.endOk = ok != FALSE;
            s.endCode = error;
            ::WakeConditionVariable(&s.toCaller);
            return;
        }
        piece->size = got;
        s.full.push_back(piece);
        ::WakeConditionVariable(&s.toCaller);
    }
}

} // namespace quelo::http_detail
