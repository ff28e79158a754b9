#include "HttpSocket.h"
#include <winsock2.h>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"
#include "updater/http/internal/HttpFetch.h"

namespace quelo {

namespace {

// WinINet's own time-outs lie this far above the silence limit: the caller's clock decides,
// and a fetch thread left behind ends soon after.
constexpr DWORD kWininetMarginMs = 5000;

#ifdef QUELO_TEST_SEAMS
std::atomic<DWORD> g_testSilence{0};

DWORD silenceFromEnvironment()
{
    wchar_t text[32] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"QUELO_HTTP_SILENCE_MS", text, 32);
    if (n == 0 || n >= 32) return 0;
    return static_cast<DWORD>(std::wcstoul(text, nullptr, 10));
}
#endif

} // namespace

DWORD HttpSocket::silenceLimitMs()
{
#ifdef QUELO_TEST_SEAMS
    if (const DWORD ms = g_testSilence.load()) return ms;
    static const DWORD fromEnvironment = silenceFromEnvironment();
    if (fromEnvironment) return fromEnvironment;
#endif
    return kSilenceLimitMs;
}

#ifdef QUELO_TEST_SEAMS
void HttpSocket::setSilenceLimitForTests(DWORD ms)
{
    g_testSilence.store(ms);
}
#endif

HttpSocket::~HttpSocket()
{
    Close();
}

void HttpSocket::Close()
{
    // Taken from the member first: a Close() from another thread and the request's own end
    // never close the same handle twice.
    ScopedInternetHandle(internet_.exchange(nullptr)).reset();
}

void HttpSocket::beginRequest(MemoryBuffer* buffer)
{
    buffer_ = buffer;
    sink_ = nullptr;
    received_ = 0;
    result_ = false;
}

void HttpSocket::beginRequest(HttpBodySink* sink)
{
    beginRequest(static_cast<MemoryBuffer*>(nullptr));
    sink_ = sink;
}

bool HttpSocket::OnHeader(DWORD contentLength, DWORD status)
{
    contentLength_ = contentLength;
    status_ = status;
    // A body of announced length is collected in one block.
    if (buffer_ && contentLength > 0) buffer_->reserve(contentLength);
    return true;
}

bool HttpSocket::OnData(const void* bytes, DWORD count)
{
    if (!buffer_ && !sink_) {
        received_ += count;
        return true;
    }
    // More than the announced length can never make the download succeed: stop at once, so an
    // endless body cannot exhaust memory or disk. (No Content-Length counts as 0.)
    if (received_ + count > contentLength_) {
        result_ = false;
        lastError_ = ERROR_INVALID_DATA;
        return false;
    }
    if (buffer_) {
        if (buffer_->append(bytes, count) != count) {
            result_ = false;
            lastError_ = ::GetLastError() ? ::GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
    } else if (!sink_->Accept(bytes, count)) {
        result_ = false;
        lastError_ = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
        return false;
    }
    received_ += count;
    return true;
}

void HttpSocket::OnFinish(bool ok)
{
    result_ = ok;
    if (ok) lastError_ = 0;
}

void HttpSocket::OnError(int /*stage*/, DWORD code)
{
    result_ = false;
    lastError_ = code;
}

bool HttpSocket::Download2Mem(const wchar_t* url, MemoryBuffer* buffer, const void* body, DWORD bodyLength)
{
    if (!url || !buffer) return false;
    beginRequest(buffer);
    return request(url, body, bodyLength, 0, 0) && buffer->size() == contentLength_;
}

bool HttpSocket::Download(const wchar_t* url, HttpBodySink& sink)
{
    if (!url) return false;
    beginRequest(&sink);
    return request(url, nullptr, 0, 0, 0) && received_ == contentLength_;
}

bool HttpSocket::Send(const wchar_t* url, const void* body, DWORD bodyLength)
{
    if (!url) return false;
    beginRequest(static_cast<MemoryBuffer*>(nullptr));
    return request(url, body, bodyLength, answerLimit_, totalLimitMs_);
}

bool HttpSocket::request(const wchar_t* url, const void* body, DWORD bodyLength, size_t answerLimit, DWORD totalMs)
{
    Close();
    HINTERNET internet = ::InternetOpenW(L"", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet) {
        OnError(HS_Open, ::GetLastError());
        OnFinish(false);
        return false;
    }
    internet_.store(internet);

    const DWORD silence = silenceLimitMs();
    auto fetch = http_detail::Fetch::start(internet, url, body, bodyLength, silence + kWininetMarginMs);
    if (!fetch) {
        OnError(HS_Open, ::GetLastError() ? ::GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
        OnFinish(false);
        return false;
    }
    // Ends the request here: the fetch thread is left to end by itself, the internet handle
    // (and with it every handle of the request) is closed, unless a Close() did that already.
    auto giveUp = [&] {
        fetch->abandon();
        HINTERNET mine = internet;
        if (internet_.compare_exchange_strong(mine, nullptr)) ScopedInternetHandle(internet).reset();
    };

    const ULONGLONG startedAt = ::GetTickCount64();
    ULONGLONG heardAt = startedAt;
    bool headerSeen = false;
    bool bodyStarted = false;
    DWORD answerStatus = 0, answerLength = 0;
    for (;;) {
        const http_detail::FetchEvent e = fetch->next(kWaitSliceMs);
        if (internet_.load() != internet) { // Close() from another thread
            if (e.kind == http_detail::FetchEvent::Data) fetch->release(e.piece);
            fetch->abandon();
            if (!headerSeen) OnError(HS_Send, ERROR_INTERNET_OPERATION_CANCELLED);
            else lastError_ = ERROR_INTERNET_OPERATION_CANCELLED;
            OnFinish(false);
            return false;
        }
        const ULONGLONG now = ::GetTickCount64();
        switch (e.kind) {
        case http_detail::FetchEvent::Nothing:
            if (now - heardAt >= silence || (totalMs && now - startedAt >= totalMs)) {
                giveUp();
                if (!headerSeen) OnError(HS_Send, ERROR_INTERNET_TIMEOUT);
                else lastError_ = ERROR_INTERNET_TIMEOUT;
                OnFinish(false);
                return false;
            }
            continue;
        case http_detail::FetchEvent::Failed:
            OnError(e.stage, e.code);
            OnFinish(false);
            return false;
        case http_detail::FetchEvent::Header:
            headerSeen = true;
            heardAt = now;
            answerStatus = e.status; // OnHeader records both when the body begins
            answerLength = e.contentLength;
            continue;
        case http_detail::FetchEvent::Data: {
            heardAt = now;
            bool go = bodyStarted || OnHeader(answerLength, answerStatus);
            bodyStarted = true;
            go = go && OnData(e.piece->bytes.get(), e.piece->size);
            fetch->release(e.piece);
            if (!go) {
                giveUp();
                OnFinish(false);
                return false;
            }
            if (answerLimit && received_ >= answerLimit) { // the rest of a bounded answer is dropped
                giveUp();
                OnFinish(true);
                return true;
            }
            continue;
        }
        case http_detail::FetchEvent::End:
            if (!bodyStarted && !OnHeader(answerLength, answerStatus)) {
                OnFinish(false);
                return false;
            }
            if (!e.ok) lastError_ = e.code; // a failed read: no OnError
            OnFinish(e.ok);
            return e.ok;
        }
    }
}

namespace {

bool winsockReady()
{
    static std::atomic<bool> ready{false};
    if (ready.load()) return true;
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) == 0) ready.store(true);
    return ready.load();
}

} // namespace

std::wstring FetchURLDetail(const std::wstring& url)
{
    std::wstring detail;
    wchar_t host[260] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 260;
    if (::InternetCrackUrlW(url.c_str(), 0, 0, &parts) && winsockReady()) {
        const std::string name = WideToAnsi(host);
        std::set<std::wstring> addresses;
        if (hostent* he = ::gethostbyname(name.c_str())) {
            for (char** a = he->h_addr_list; a && *a; ++a) {
                in_addr addr;
                std::memcpy(&addr, *a, sizeof addr);
                if (const char* text = ::inet_ntoa(addr)) addresses.insert(AnsiToWide(text));
            }
        }
        if (!addresses.empty()) {
            std::wstring list;
            for (const auto& a : addresses) list += a + L"|";
            detail = L"HostName=" + std::wstring(host) + L", IpList=" + list;
        }
    }
    WriteLog(L"CDownloader::FetchURLDetail, strURL=%s, strDetail=%s", url.c_str(), detail.c_str());
    return detail;
}

} // namespace quelo
