// A checker pointed at a test server, with an observer that records every call.
#pragma once
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "updater/check/CUpdateChecker.h"

namespace quelo::test {

// Turns each observer call into a short text, so that a test can compare the whole sequence at
// once. The mutex is there because an asynchronous check calls from its worker thread.
struct CheckRecorder : CheckObserver {
    std::mutex lock;
    std::vector<std::string> events;
    VersionInfo version;
    void OnResult(const VersionInfo* v) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // Copied, since the pointer is only good during the call. A null result leaves the earlier
        // version in place.
        if (v) version = *v;
        events.push_back(v ? "result:" + narrow(v->verNo) : "result:none");
    }
    void OnError(unsigned int code) override
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back("error:" + std::to_string(code));
    }
    void OnProgress(int step, int total) override
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back("progress:" + std::to_string(step) + "/" + std::to_string(total));
    }
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        wchar_t buf[1024];
        const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
        // 0 means not set or empty; 1024 or more is the size needed, with no value delivered in
        // buf.
        had_ = n > 0 && n < 1024;
        if (had_) old_.assign(buf, n);
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value removes the variable again.
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

private:
    std::wstring name_;
    std::wstring old_;
    bool had_ = false;
};

// Wraps the given Version elements in a Product root; an empty text gives a well-formed file
// without versions.
inline std::string versionFile(const std::string& versions)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Product Title=\"Quelo\" Product=\"quelo\">\r\n" + versions +
           "</Product>\r\n";
}

class CheckFixture : public ::testing::Test {
protected:
    // The server must run before its host can be put in the params. The download hosts stay empty,
    // so a relative location works only if the reply has a "cdnl=" line.
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.error();
        params.observer = &recorder;
        params.pid = L"quelo";
        params.sv = L"04000100";
        params.dataRoot = data.path();
        params.updateHosts = server.host();
    }
    std::string host() const { return narrow(server.host()); }
    // A check4update reply naming the version file and this server as the download host.
    std::string offer(const std::string& extra = "r=R1\r\nn=N1\r\ns=1\r\n") const
    {
        return "updateV2.xml\r\n" + extra + "cdnl=" + host() + "\r\n";
    }

    UpdateServer server;
    TempFolder data{L"chk"};
    // Outlives a checker that is local to a test body, so a worker still running there has a valid
    // observer.
    CheckRecorder recorder;
    CheckParams params;
};

} // namespace quelo::test
