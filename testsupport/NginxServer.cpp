/*
 * Runs an nginx of the test's own through a Python runner on the host side and talks to it through
 * files in a private work folder. start() writes the configuration, launches the runner, reads the
 * PID and lifeline port from "nginx.started", and then polls until a probe file with a one-time
 * token comes back over HTTP. A port lost to another program costs one attempt, not the whole
 * start. stop() sends TERM to the PID and waits for "nginx.stopped"; the work folder must outlive
 * that wait.
 */
#include "NginxServer.h"
#include <winsock2.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include "TestSupport.h"
#include "UpdateServer.h"

#ifndef QUELO_SOURCE_DIR
#define QUELO_SOURCE_DIR ""
#endif

namespace quelo::test {

namespace {

// True when the server on `port` answers GET `path` with a body holding `token`: our nginx,
// not another program that took the port between the choice and nginx's bind.
bool serves(int port, const std::string& path, const std::string& token)
{
    const uintptr_t socket = connectLoopback(port);
    // An all-ones value is the "no socket" result, the same marker the header gives an unopened
    // lifeline.
    if (socket == ~uintptr_t(0)) return false;
    const SOCKET s = static_cast<SOCKET>(socket);
    // Two seconds for each recv, so a silent program on the port cannot hang the probe.
    DWORD timeout = 2000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string reply;
    // With HTTP/1.0 and no keep-alive the server closes the connection after its reply, which ends
    // the read loop below.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size())) {
        char buf[1024];
        int n;
        while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
    ::closesocket(s);
    return reply.find(token) != std::string::npos;
}

} // namespace

// Binds to port 0 so that the system picks a free port, then reads the choice back with
// getsockname. The socket is closed before returning, so the port is not reserved. Returns 0 on
// failure.
int freeLoopbackPort()
{
    if (!startWinsock()) return 0;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int len = sizeof a;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ::ntohs(a.sin_port);
    }
    ::closesocket(s);
    return port;
}

NginxServer::NginxServer() = default;

// nginx is stopped first, because it writes into the work folder and stop() looks there for the
// "nginx.stopped" file.
NginxServer::~NginxServer()
{
    stop();
    if (!work_.empty()) removeTree(work_);
}

bool NginxServer::start()
{
    work_ = makeTempFolder(L"nginx");
    root_ = work_ + L"root\\";
    ::CreateDirectoryW(root_.c_str(), nullptr);
    const std::string w = hostPathOf(work_);
    if (w.empty()) {
        error_ = "no host path for the work folder";
        return false;
    }
    const std::string script = std::string(QUELO_SOURCE_DIR) + "/testsupport/updateserver/run_nginx.py";
    // Process ID and tick count make the token differ between runs, so a server left from another
    // run does not pass for this one.
    const std::string token =
        "quelo-probe-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
    writeFile(root_ + L".probe", token);
    // The port is free when chosen, but another program may take it before nginx binds: then
    // nginx ends (or someone else answers) and the next attempt takes another port.
    std::string pidText;
    // Marker files of an earlier attempt are deleted first; a stale "nginx.stopped" would make the
    // new attempt look finished at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ::DeleteFileW((work_ + L"nginx.pid").c_str());
        ::DeleteFileW((work_ + L"nginx.started").c_str());
        ::DeleteFileW((work_ + L"nginx.stopped").c_str());
        closeLifeline(lifeline_);
        port_ = freeLoopbackPort();
        if (!port_) {
            error_ = "no free port";
            return false;
        }
        // With the daemon and the master process off, nginx stays one foreground process, so the
        // PID in its file is the one that serves.
        const std::string conf = "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                 "pid " +
                                 w + "/nginx.pid;\nerror_log " + w +
                                 "/error.log;\n"
                                 "events { worker_connections 64; }\n"
                                 "http {\n"
                                 "  access_log " +
                                 w +
                                 "/access.log;\n"
                                 "  client_body_temp_path " +
                                 w + "/body;\n  proxy_temp_path " + w +
                                 "/proxy;\n"
                                 "  fastcgi_temp_path " +
                                 w + "/fastcgi;\n  uwsgi_temp_path " + w +
                                 "/uwsgi;\n"
                                 "  scgi_temp_path " +
                                 w +
                                 "/scgi;\n"
                                 "  default_type application/octet-stream;\n"
                                 "  server {\n    listen 127.0.0.1:" +
                                 std::to_string(port_) + ";\n    root " + w +
                                 "/root;\n  }\n"
                                 "}\n";
        if (!writeFile(work_ + L"nginx.conf", conf)) {
            error_ = "cannot write the configuration";
            return false;
        }
        if (!startHostProgram("/usr/bin/python3", {script, w})) {
            error_ = "Wine did not start /usr/bin/python3";
            return false;
        }
        std::string started;
        // The file can be seen before its text is written, so an empty one counts as not there
        // yet.
        if (!waitFor([&] { return readFile(work_ + L"nginx.started", started) && !started.empty(); }, 15000)) {
            error_ = "the nginx runner did not start";
            return false;
        }
        // A text of "4321 50123" gives PID 4321 and lifeline port 50123; a value that cannot be
        // read stays 0.
        long nginxPid = 0;
        int lifelinePort = 0;
        std::sscanf(started.c_str(), "%ld %d", &nginxPid, &lifelinePort);
        lifeline_ = openLifeline(lifelinePort, "alive\n");
        bool gone = false;
        const bool up = waitFor(
            [&] {
                // The runner's report that nginx ended stops the wait early, instead of using up
                // the 15 seconds on a port that was lost.
                gone = exists(work_ + L"nginx.stopped");
                return gone ||
                       (readFile(work_ + L"nginx.pid", pidText) && !pidText.empty() && serves(port_, "/.probe", token));
            },
            15000);
        if (up && !gone) break;
        // An empty pidText after the loop is the sign that all five attempts failed, so a failed
        // attempt must not leave its PID behind.
        pidText.clear();
        if (!gone) {
            // Up but not ours, or not up at all: end it and try another port.
            if (nginxPid > 0) startHostProgram("/bin/kill", {"-TERM", std::to_string(nginxPid)});
            closeLifeline(lifeline_);
            waitFor([&] { return exists(work_ + L"nginx.stopped"); }, 5000);
        }
    }
    if (pidText.empty()) {
        error_ = "nginx did not come up: " + readFileOrEmpty(work_ + L"error.log");
        return false;
    }
    pid_ = std::strtol(pidText.c_str(), nullptr, 10);
    return pid_ > 0;
}

// Does nothing without a PID. Setting pid_ to 0 at the end lets the destructor call it again after
// an explicit stop.
void NginxServer::stop()
{
    if (pid_ <= 0) return;
    // Ends nginx by the PID it wrote; the watcher script then reports it gone.
    startHostProgram("/bin/kill", {"-TERM", std::to_string(pid_)});
    waitFor([&] { return exists(work_ + L"nginx.stopped"); }, 5000);
    closeLifeline(lifeline_);
    pid_ = 0;
}

std::wstring NginxServer::host() const
{
    return L"127.0.0.1:" + std::to_wstring(port_);
}

std::string NginxServer::accessLog() const
{
    return readFileOrEmpty(work_ + L"access.log");
}

} // namespace quelo::test
