// A downloader pointed at a test server that serves generated packages.
#pragma once
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "updater/download/CDownloader.h"
#include "common/InstallNames.h"

namespace quelo::test {

// The downloader calls its observer on its own thread while the test thread looks on, so additions
// and snapshots both take the lock. Each event is kept as text, which lets a test compare a whole
// run, order included, with one list of strings.
struct DownloadRecorder : DownloadObserver {
    std::mutex lock;
    std::vector<std::string> events;
    void add(std::string e)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(e));
    }
    // Returns a copy made under the lock, so a test can poll it while a run is still adding
    // events. Tests that clear `events` directly take no lock and do so only after wait() has
    // returned.
    std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }
    void OnFinished(bool fresh) override { add(fresh ? "finished:fresh" : "finished:present"); }
    void OnProgress(int c, int t) override { add("progress:" + std::to_string(c) + "/" + std::to_string(t)); }
    void OnError(unsigned int s) override { add("error:" + std::to_string(s)); }
};

// Deterministic package content of a given size.
inline std::string packageBytes(const std::string& seed, size_t size)
{
    std::string s;
    s.reserve(size);
    unsigned x = 2166136261u;
    // Unsigned arithmetic wraps, so a seed gives the same start value on each run. The cast keeps
    // a char above 0x7F from being sign-extended into the upper bits.
    for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat quickly: with an odd
        // factor and an odd increment, bit 0 merely alternates.
        s.push_back(static_cast<char>(x >> 16));
    }
    return s;
}

inline std::string md5Of(const std::string& bytes)
{
    return WideToAnsi(Md5Hex(bytes));
}

// The download folder and state file below a data folder (which ends with a backslash).
inline std::wstring downloadFolderBelow(const std::wstring& data)
{
    return data + kDownloadFolder + std::wstring(L"\\");
}
inline std::wstring stateFileBelow(const std::wstring& data)
{
    return downloadFolderBelow(data) + kDownloadStateFile;
}

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(server.start()) << server.error();
        stateFile = stateFileBelow(data.path());
        folder = downloadFolderBelow(data.path());
        params.observer = &recorder;
        // The download folder has no parameter of its own: the downloader takes it from the folder
        // of this path.
        params.stateFile = stateFile;
        params.downloadHosts = server.host();
        params.RID = L"R7";
        params.SID = L"S7";
        params.sourceVer = L"04000100";
        params.UID = 5;
        params.PatchMode = 2;
        params.version.verNo = L"5.1";
        params.version.uniVer = L"05010000";
        params.version.dir = L"5.1.0";
        params.version.silence = 1;
    }

    // Puts a package into the release folder under pkg/ and returns its record.
    PackInfo publish(const std::string& name, size_t size, int ver = 1, const std::string& seed = "")
    {
        // Without a seed the name is the seed, so publishing a name again at the same size gives
        // the same bytes and MD5. A different seed changes the content under an unchanged name.
        const std::string bytes = packageBytes(seed.empty() ? name : seed, size);
        ::CreateDirectoryW((server.releaseFolder() + L"pkg").c_str(), nullptr);
        EXPECT_TRUE(writeFile(server.releaseFolder() + L"pkg\\" + Utf8ToWide(name), bytes));
        PackInfo p;
        p.name = Utf8ToWide(name);
        p.url = L"pkg/" + Utf8ToWide(name);
        p.ver = ver;
        // Only a label, such as "fm-a.cab", that can be recognised in the state file; packMD5 is
        // the real hash of the served bytes.
        p.fileMD5 = "fm-" + name;
        p.packMD5 = md5Of(bytes);
        return p;
    }
    // Runs one download to its end on the downloader's thread.
    void run(CDownloader& d)
    {
        d.Init(params);
        ASSERT_TRUE(d.Start());
        ASSERT_TRUE(d.wait(60000));
    }
    std::string fileBytes(const std::wstring& name) { return readFileOrEmpty(folder + name); }

    UpdateServer server;
    TempFolder data{L"dl"};
    std::wstring stateFile;
    std::wstring folder;
    DownloadRecorder recorder;
    DownloadParams params;
};

} // namespace quelo::test
