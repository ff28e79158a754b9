/*
 * Drives a Python HTTP server, run as a host program under Wine, that answers tests according to a
 * list of routes. Both sides talk through files in one work folder: script.json carries the routes
 * over, port brings the port numbers back, requests.log records the requests, and stop and stopped
 * frame the shutdown. A lifeline connection is also held open from start to stop. start must come
 * first, since it creates the folder that the other calls use; setRoutes can then replace the
 * script at any time. The free functions at the end take apart request targets that the log
 * delivers.
 */
#include "UpdateServer.h"
#include <winsock2.h>
#include "TestSupport.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include <windows.h>
#include <cctype>
#include <cstdio>
#include <string>
#include <sstream>

#ifndef QUELO_SOURCE_DIR
#define QUELO_SOURCE_DIR ""
#endif

namespace quelo::test {

namespace {

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// Lets a body hold bytes that are not valid in a JSON string, such as nulls or broken UTF-8. "A"
// and a newline give 410a.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Optional settings are written only when they are in use, so a plain route stays short. A folder
// wins over a body: with `folder` set, `body` is not sent at all, and `file` counts only together
// with a folder.
std::string routeJson(const Route& r)
{
    std::ostringstream o;
    o << "{\"path\":" << jsonString(r.path) << ",\"status\":" << r.status;
    if (!r.query.empty()) o << ",\"query\":" << jsonString(r.query);
    if (!r.folder.empty()) {
        o << ",\"dir\":" << jsonString(hostPathOf(r.folder));
        if (!r.file.empty()) o << ",\"file\":" << jsonString(r.file);
    } else {
        o << ",\"body_hex\":\"" << hex(r.body) << "\"";
    }
    if (r.noContentLength) o << ",\"no_length\":true";
    // Zero is a real value here, a stall after no bytes at all, so a negative number is what turns
    // it off.
    if (r.stallAfter >= 0) o << ",\"stall_after\":" << r.stallAfter << ",\"stall_seconds\":" << r.stallSeconds;
    if (r.resumeAfterStall) o << ",\"resume\":true";
    if (r.corrupt) o << ",\"corrupt\":true";
    if (r.dropConnection) o << ",\"close\":true";
    if (r.delayMs) o << ",\"delay_ms\":" << r.delayMs;
    if (r.silent) o << ",\"silent\":true";
    if (r.endless)
        o << ",\"endless\":true,\"endless_interval_ms\":" << r.endlessIntervalMs << ",\"endless_piece\":" << r.endlessPiece;
    if (r.times) o << ",\"times\":" << r.times;
    if (!r.headers.empty()) {
        o << ",\"headers\":{";
        bool first = true;
        for (const auto& h : r.headers) {
            if (!first) o << ",";
            first = false;
            o << jsonString(h.first) << ":" << jsonString(h.second);
        }
        o << "}";
    }
    o << "}";
    return o.str();
}

// Quotes in wide text and returns UTF-8, so that startHostProgram can join the pieces as plain
// strings before one conversion.
std::string windowsArg(const std::string& arg)
{
    return narrow(quoted(Utf8ToWide(arg)));
}

} // namespace

bool startWinsock()
{
    // Runs once, also when several threads arrive together. A failure is remembered too, and
    // Winsock stays up until the process ends.
    static const bool ready = [] {
        WSADATA d;
        return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    return ready;
}

// Returns a connected socket that the caller must close, or all bits set on any failure. That
// value equals INVALID_SOCKET, and the plain integer type lets callers hold a socket without the
// Winsock header.
uintptr_t connectLoopback(int port)
{
    if (!startWinsock()) return ~uintptr_t(0);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return ~uintptr_t(0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = ::htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::closesocket(s);
        return ~uintptr_t(0);
    }
    return static_cast<uintptr_t>(s);
}

uintptr_t openLifeline(int port, const std::string& request)
{
    uintptr_t socket = connectLoopback(port);
    if (socket == ~uintptr_t(0)) return socket;
    const SOCKET s = static_cast<SOCKET>(socket);
    // A send that took only part of the request counts as failed. closeLifeline sets `socket` to
    // the invalid value, so the return below it reports the failure.
    if (::send(s, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
        closeLifeline(socket);
        return socket;
    }
    // Not inherited by programs the test starts, so only this process holds it.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return socket;
}

// Resets the caller's variable, so a second call does nothing and cannot close a socket number
// that was given out again.
void closeLifeline(uintptr_t& socket)
{
    if (socket == ~uintptr_t(0)) return;
    ::closesocket(static_cast<SOCKET>(socket));
    socket = ~uintptr_t(0);
}

Route Route::reply(std::string path, int status, std::string body)
{
    Route r;
    r.path = std::move(path);
    r.status = status;
    r.body = std::move(body);
    return r;
}

Route Route::files(std::string pathPrefix, std::wstring folder)
{
    Route r;
    r.path = std::move(pathPrefix);
    if (r.path.empty() || r.path.back() != '*') r.path += "*";
    r.folder = std::move(folder);
    return r;
}

Route Route::redirect(std::string path, std::string location, int status)
{
    Route r = reply(std::move(path), status, "moved\n");
    r.headers.push_back({"Location", std::move(location)});
    return r;
}

// Empty when the path cannot be translated or when kernel32 lacks this export, which only Wine
// has; UpdateServer::start uses that to notice it is not running under Wine. Trailing slashes go,
// except for the root itself: "Z:\a\b\" gives "/a/b".
std::string hostPathOf(const std::wstring& windowsPath)
{
    using Fn = char*(CDECL*)(LPCWSTR);
    static Fn fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!fn) return std::string();
    char* p = fn(windowsPath.c_str());
    if (!p) return std::string();
    // Copied first, because the buffer comes from the process heap and has to be given back to it.
    std::string s(p);
    ::HeapFree(::GetProcessHeap(), 0, p);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// True means only that the program was started. Its handles are dropped on return, so a caller
// learns how it fares by other means, as UpdateServer::start does through the port file.
bool startHostProgram(const std::string& program, const std::vector<std::string>& args)
{
    // Wine starts a non-PE file named by CreateProcess as a host program; the Z: drive is the
    // host's root, so "Z:" + the host path names it.
    std::wstring app = L"Z:" + Utf8ToWide(program);
    for (auto& c : app)
        if (c == L'/') c = L'\\';
    // The command line keeps the host spelling with forward slashes, since the program reads these
    // arguments itself; only the application name above needs the Windows form.
    std::string cmd = windowsArg(program);
    for (const auto& a : args) cmd += " " + windowsArg(a);
    std::wstring wcmd = Utf8ToWide(cmd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ScopedProcessInfo pi;
    return ::CreateProcessW(app.c_str(), &wcmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                            pi.receive()) != FALSE;
}

UpdateServer::UpdateServer() = default;

// The server works in this folder, so it is stopped before the folder goes. makeTempFolder leaves
// the removal to its caller.
UpdateServer::~UpdateServer()
{
    stop();
    if (!work_.empty()) removeTree(work_);
}

// Needs work_ and release_ set, as the script names the release folder by its host path. False
// when either the write or the rename fails; the script in place before is then still the one in
// force.
bool UpdateServer::writeScript(const std::vector<Route>& routes)
{
    std::string json = "{\"dir\":" + jsonString(hostPathOf(release_)) + ",\"routes\":[";
    for (size_t i = 0; i < routes.size(); ++i) {
        if (i) json += ",";
        json += routeJson(routes[i]);
    }
    json += "]}\n";
    // The server reads the script whenever it changes: replace it in one rename.
    const std::wstring tmp = work_ + L"script.json.tmp";
    const std::wstring target = work_ + L"script.json";
    if (!writeFile(tmp, json)) return false;
    return ::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool UpdateServer::start(const std::vector<Route>& routes)
{
    if (running()) return true;
    // WinINet follows http_proxy; everything here talks to 127.0.0.1 directly.
    ::SetEnvironmentVariableW(L"no_proxy", L"127.0.0.1,localhost");
    work_ = makeTempFolder(L"srv");
    if (work_.empty()) {
        error_ = "no temporary folder";
        return false;
    }
    release_ = work_ + L"release\\";
    ::CreateDirectoryW(release_.c_str(), nullptr);
    const std::string hostWork = hostPathOf(work_);
    if (hostWork.empty()) {
        error_ = "not running under Wine (no host path for the work folder)";
        return false;
    }
    // The script has to be in place before the server starts.
    if (!writeScript(routes)) {
        error_ = "cannot write the script";
        return false;
    }
    std::string python = "/usr/bin/python3";
    char env[512];
    DWORD n = ::GetEnvironmentVariableA("QUELO_PYTHON", env, sizeof env);
    // For a value that does not fit, the call returns the size needed, and for an unset variable
    // 0. Both keep the default interpreter.
    if (n > 0 && n < sizeof env) python.assign(env, n);
    const std::string script = std::string(QUELO_SOURCE_DIR) + "/testsupport/updateserver/update_server.py";
    if (!startHostProgram(python, {script, hostWork})) {
        error_ = "Wine did not start " + python + " (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    std::string text;
    // Starting the process proves little, as Python may still fail. The server counts as up once
    // its port file has content.
    const bool up = waitFor([&] { return readFile(work_ + L"port", text) && !text.empty(); }, 15000);
    if (!up) {
        error_ = "the server wrote no port within 15 s";
        return false;
    }
    int port = 0, refusing = 0, pid = 0;
    // The first two numbers are required and the third may be missing: "8080 8081 4242" and "8080
    // 8081" both pass, "8080" alone does not.
    if (std::sscanf(text.c_str(), "%d %d %d", &port, &refusing, &pid) < 2 || port <= 0) {
        error_ = "unreadable port file: " + text;
        return false;
    }
    lifeline_ = openLifeline(port, "GET /__lifeline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    if (lifeline_ == ~uintptr_t(0)) {
        // Without a lifeline the server would not notice this program's end, so it is told to stop
        // before start gives up.
        writeFile(work_ + L"stop", std::string("stop\n"));
        error_ = "no lifeline connection to the server";
        return false;
    }
    // Set last, so that none of the failed paths above leaves a port behind.
    port_ = port;
    refusingPort_ = refusing;
    return true;
}

bool UpdateServer::setRoutes(const std::vector<Route>& routes)
{
    return !work_.empty() && writeScript(routes);
}

void UpdateServer::stop()
{
    if (!running()) return;
    writeFile(work_ + L"stop", std::string("stop\n"));
    closeLifeline(lifeline_);
    // Gives the server up to 5 s to confirm, because the destructor deletes the folder right
    // afterwards. The result is ignored: a server that does not answer must not hold up the test.
    waitFor([&] { return exists(work_ + L"stopped"); }, 5000);
    port_ = 0;
    refusingPort_ = 0;
}

std::wstring UpdateServer::host() const
{
    return L"127.0.0.1:" + std::to_wstring(port_);
}
std::wstring UpdateServer::baseUrl() const
{
    return L"http://" + host();
}
std::wstring UpdateServer::refusingHost() const
{
    return L"127.0.0.1:" + std::to_wstring(refusingPort_);
}

std::vector<std::string> UpdateServer::requestLines() const
{
    std::vector<std::string> lines;
    std::string text;
    if (work_.empty() || !readFile(work_ + L"requests.log", text)) return lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break; // a line still being written
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Takes what lies between the first and the last space: "GET /a?x=1 HTTP/1.1" has them at 3 and
// 10, which gives the six characters "/a?x=1". A line with fewer than two spaces is returned
// whole, so the count of targets matches the count of lines.
std::vector<std::string> UpdateServer::requestTargets() const
{
    std::vector<std::string> targets;
    for (const auto& line : requestLines()) {
        size_t a = line.find(' ');
        size_t b = line.rfind(' ');
        targets.push_back(a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : line);
    }
    return targets;
}

// Compares the start only, so "/a" also counts "/ab" and "/a?x=1".
int UpdateServer::requestCount(const std::string& targetPrefix) const
{
    int n = 0;
    for (const auto& t : requestTargets()) n += t.compare(0, targetPrefix.size(), targetPrefix) == 0;
    return n;
}

void UpdateServer::clearRequests()
{
    if (!work_.empty()) writeFile(work_ + L"requests.log", std::string());
}

std::string percentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked first, because std::stoi throws when it finds no number. An
        // incomplete or invalid escape is copied as it is: "%2Fa%" gives "/a%". A plus sign stays
        // a plus sign.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Returns the first match as it stands in the target; percentDecode is a separate step for the
// caller. `found` tells a missing key from an empty value: in "/u?a=1&b" the key b is found with
// an empty value, while c is not found.
std::string queryValue(const std::string& target, const std::string& key, bool* found)
{
    if (found) *found = false;
    size_t q = target.find('?');
    if (q == std::string::npos) return std::string();
    size_t pos = q + 1;
    while (pos <= target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) end = target.size();
        std::string pair = target.substr(pos, end - pos);
        size_t eq = pair.find('=');
        std::string k = pair.substr(0, eq);
        if (k == key) {
            if (found) *found = true;
            // Cut at the first equals sign only, so "k=x=y" gives "x=y".
            return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        }
        // At the last pair `end` is the target's size, so this step goes past it and ends the
        // loop.
        pos = end + 1;
    }
    return std::string();
}

} // namespace quelo::test
