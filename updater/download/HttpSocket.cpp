#include "HttpSocket.h"
#include <winsock2.h>
#include <cstring>
#include <set>
#include <string>
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

namespace {

// Closes a WinINet handle when the scope ends.
struct InetHandle {
    HINTERNET h = nullptr;
    explicit InetHandle(HINTERNET handle) : h(handle) {}
    ~InetHandle()
    {
        if (h) ::InternetCloseHandle(h);
    }
    InetHandle(const InetHandle&) = delete;
    InetHandle& operator=(const InetHandle&) = delete;
};

bool isTimeout(DWORD e)
{
    return e == ERROR_INTERNET_TIMEOUT || e == WSAETIMEDOUT;
}

const wchar_t kHeader[] = L"Content-Type: application/x-www-form-urlencoded";

} // namespace

HttpSocket::~HttpSocket()
{
    Close();
}

void HttpSocket::Close()
{
    HINTERNET h = internet_.exchange(nullptr);
    if (h) ::InternetCloseHandle(h);
}

void HttpSocket::beginRequest(MemoryBuffer* buffer)
{
    buffer_ = buffer;
    result_ = false;
    headerSeen_ = false;
}

bool HttpSocket::OnHeader(DWORD contentLength, DWORD status)
{
    contentLength_ = contentLength;
    status_ = status;
    headerSeen_ = true;
    // A body of announced length is collected in one block.
    if (buffer_ && contentLength > 0) buffer_->reserve(contentLength);
    return true;
}

bool HttpSocket::OnData(const void* bytes, DWORD count)
{
    if (!buffer_) return true;
    // More than the announced length can never make Download2Mem succeed: stop at once, so an
    // endless body cannot exhaust memory. (No Content-Length counts as 0.)
    if (static_cast<unsigned long long>(buffer_->size()) + count > contentLength_) {
        result_ = false;
        lastError_ = ERROR_INVALID_DATA;
        return false;
    }
    if (buffer_->append(bytes, count) != count) {
        result_ = false;
        lastError_ = ::GetLastError() ? ::GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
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
    return request(url, buffer, body, bodyLength) && buffer->size() == contentLength_;
}

bool HttpSocket::Send(const wchar_t* url, const void* body, DWORD bodyLength)
{
    if (!url) return false;
    return request(url, nullptr, body, bodyLength);
}

bool HttpSocket::readBody(HINTERNET request, HINTERNET internet)
{
    char chunk[kChunk + 1];
    bool first = true;
    DWORD available = 0; // bytes WinINet holds that can be read without blocking
    for (;;) {
        // Wait for data in slices of the receive time-out: WinINet under Wine does not abort a
        // blocked read when another thread closes the handle, so look for a Close() between
        // slices and otherwise wait on. Data already announced is read without asking again.
        if (available == 0) {
            if (!::InternetQueryDataAvailable(request, &available, 0, 0)) {
                const DWORD e = ::GetLastError();
                if (isTimeout(e) && internet_.load() == internet) continue;
                lastError_ = e;
                return false;
            }
        }
        const DWORD want = available == 0 || available > kChunk ? kChunk : available;
        std::memset(chunk, 0, sizeof chunk);
        DWORD got = 0;
        if (!::InternetReadFile(request, chunk, want, &got)) {
            const DWORD e = ::GetLastError();
            if (isTimeout(e) && internet_.load() == internet) continue;
            lastError_ = e;
            return false;
        }
        available = got < available ? available - got : 0;
        if (first) {
            first = false;
            DWORD length = 0, size = sizeof length, index = 0;
            if (!::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, &index))
                length = 0;
            DWORD status = 0;
            size = sizeof status;
            index = 0;
            ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index);
            if (!OnHeader(length, status)) return false;
        }
        if (got == 0) return true;
        if (!OnData(chunk, got)) return false;
        if (internet_.load() != internet) return false; // closed between two chunks
    }
}

bool HttpSocket::request(const wchar_t* url, MemoryBuffer* buffer, const void* body, DWORD bodyLength)
{
    beginRequest(buffer);

    Close();
    HINTERNET internet = ::InternetOpenW(L"", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet) {
        OnError(HS_Open, ::GetLastError());
        OnFinish(false);
        return false;
    }
    internet_.store(internet);

    wchar_t host[256] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.dwUrlPathLength = 1; // pointer into url: the path, query included, runs to its end
    if (!::InternetCrackUrlW(url, 0, 0, &parts)) {
        OnError(HS_CrackUrl, ::GetLastError());
        OnFinish(false);
        return false;
    }
    std::wstring object =
        parts.lpszUrlPath && *parts.lpszUrlPath ? std::wstring(parts.lpszUrlPath) : std::wstring(L"/");
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    InetHandle connection(
        ::InternetConnectW(internet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1));
    if (!connection.h) {
        OnError(HS_Connect, ::GetLastError());
        OnFinish(false);
        return false;
    }
    const wchar_t* accept[] = {L"*/*", nullptr};
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII;
    if (secure) flags |= INTERNET_FLAG_SECURE; // the system's certificate checks apply

    // Every wait for the server (its headers and each part of the body) lasts at most one
    // receive slice; between slices the request looks for a Close() from another thread, which
    // WinINet under Wine does not notice by itself. WinINet takes the time-out when the request
    // is sent, and a request whose answer timed out cannot be waited on again: a server slower
    // than the slice to begin its answer gets the request again on a new request handle with
    // the slice doubled, up to kMaxSliceMs.
    const DWORD headerLength = static_cast<DWORD>(std::wcslen(kHeader));
    InetHandle req(nullptr);
    for (DWORD slice = kReceiveSliceMs;; slice *= 2) {
        if (req.h) ::InternetCloseHandle(req.h);
        req.h = ::HttpOpenRequestW(connection.h, body ? L"POST" : L"GET", object.c_str(), L"HTTP/1.1", nullptr, accept,
                                   flags, 1);
        if (!req.h) {
            OnError(HS_OpenRequest, ::GetLastError());
            OnFinish(false);
            return false;
        }
        ::InternetSetOptionW(req.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &slice, sizeof slice);
        const ULONGLONG sentAt = ::GetTickCount64();
        // Wine reports a time-out while waiting for the headers as an aborted connection:
        // what tells it from a real abort is that the whole slice went by.
        auto timedOut = [&](DWORD e) {
            return internet_.load() == internet && slice < kMaxSliceMs &&
                   (isTimeout(e) || ::GetTickCount64() - sentAt + 50 >= slice);
        };
        if (!body) {
            if (::HttpSendRequestW(req.h, kHeader, headerLength, nullptr, 0)) break;
            const DWORD e = ::GetLastError();
            if (timedOut(e)) continue;
            OnError(HS_Send, e);
            OnFinish(false);
            return false;
        }
        INTERNET_BUFFERSW ib{};
        ib.dwStructSize = sizeof ib;
        ib.lpcszHeader = kHeader;
        ib.dwHeadersLength = headerLength;
        ib.dwHeadersTotal = headerLength;
        ib.lpvBuffer = const_cast<void*>(body);
        ib.dwBufferLength = bodyLength;
        ib.dwBufferTotal = bodyLength;
        if (!::HttpSendRequestExW(req.h, &ib, nullptr, 0, 1)) {
            OnError(HS_SendEx, ::GetLastError());
            OnFinish(false);
            return false;
        }
        if (::HttpEndRequestW(req.h, nullptr, 0, 1)) break;
        const DWORD e = ::GetLastError();
        if (timedOut(e)) continue;
        OnError(HS_EndRequest, e);
        OnFinish(false);
        return false;
    }

    DWORD status = 0, size = sizeof status, index = 0;
    if (!::HttpQueryInfoW(req.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index)) {
        OnError(HS_QueryStatus, ::GetLastError());
        OnFinish(false);
        return false;
    }
    if (status != 200 && status != 204 && status != 206 && status != 214) {
        OnError(HS_Status, status);
        OnFinish(false);
        return false;
    }

    const bool ok = readBody(req.h, internet);
    ::InternetCloseHandle(req.h);
    req.h = nullptr;
    ::InternetCloseHandle(connection.h);
    connection.h = nullptr;
    OnFinish(ok);
    return ok;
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
