#include "NginxServer.h"
#include <winsock2.h>
#include <windows.h>
#include <cstdlib>
#include "TestSupport.h"
#include "UpdateServer.h"

#ifndef QUELO_SOURCE_DIR
#define QUELO_SOURCE_DIR ""
#endif

namespace quelo::test {

namespace {

bool winsock()
{
    static bool ok = [] {
        WSADATA d;
        return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
    }();
    return ok;
}

bool accepts(int port)
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = ::htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::closesocket(s);
    return ok;
}

} // namespace

int freeLoopbackPort()
{
    if (!winsock()) return 0;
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
    port_ = freeLoopbackPort();
    if (!port_) {
        error_ = "no free port";
        return false;
    }
    const std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " + w + "/nginx.pid;\nerror_log " + w + "/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  access_log " + w + "/access.log;\n"
        "  client_body_temp_path " + w + "/body;\n  proxy_temp_path " + w + "/proxy;\n"
        "  fastcgi_temp_path " + w + "/fastcgi;\n  uwsgi_temp_path " + w + "/uwsgi;\n"
        "  scgi_temp_path " + w + "/scgi;\n"
        "  default_type application/octet-stream;\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + w + "/root;\n  }\n"
        "}\n";
    if (!writeFile(work_ + L"nginx.conf", conf)) {
        error_ = "cannot write the configuration";
        return false;
    }
    const std::string script = std::string(QUELO_SOURCE_DIR) + "/testsupport/updateserver/run_nginx.sh";
    if (!startHostProgram("/bin/sh", {script, w})) {
        error_ = "Wine did not start /bin/sh";
        return false;
    }
    std::string pidText;
    const bool up = waitFor([&] { return readFile(work_ + L"nginx.pid", pidText) && !pidText.empty() && accepts(port_); },
                            15000);
    if (!up) {
        error_ = "nginx did not come up: " + readFileOrEmpty(work_ + L"error.log");
        return false;
    }
    pid_ = std::strtol(pidText.c_str(), nullptr, 10);
    return pid_ > 0;
}

void NginxServer::stop()
{
    if (pid_ <= 0) return;
    // Ends nginx by the PID it wrote; the watcher script then reports it gone.
    startHostProgram("/bin/kill", {"-TERM", std::to_string(pid_)});
    waitFor([&] { return exists(work_ + L"nginx.stopped"); }, 5000);
    pid_ = 0;
}

std::wstring NginxServer::host() const { return L"127.0.0.1:" + std::to_wstring(port_); }

std::string NginxServer::accessLog() const { return readFileOrEmpty(work_ + L"access.log"); }

} // namespace quelo::test
