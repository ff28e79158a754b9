// nginx (the Debian package) as a download host for tests: started on 127.0.0.1 on a free port
// with a configuration of its own (pid file, logs and temporary folders in a private work
// folder, nothing under system paths), serving one folder. Stopped by its PID when the object
// goes; when the test program ends in any other way, its runner (run_nginx.py) sees the
// program's lifeline connection close and stops it.
#pragma once
#include <cstdint>
#include <string>

namespace quelo::test {

class NginxServer {
public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Starts nginx and waits until it accepts connections (up to 15 s).
    bool start();
    void stop();

    // "127.0.0.1:<port>".
    std::wstring host() const;
    int port() const { return port_; }
    // The folder nginx serves as its root (Windows path with a trailing backslash).
    const std::wstring& root() const { return root_; }
    const std::string& error() const { return error_; }
    // The lines nginx wrote to its access log (one per request).
    std::string accessLog() const;

private:
    std::wstring work_;
    std::wstring root_;
    int port_ = 0;
    long pid_ = 0;
    uintptr_t lifeline_ = ~uintptr_t(0);
    std::string error_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

} // namespace quelo::test
