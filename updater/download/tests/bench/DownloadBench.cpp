// Download throughput and memory: one large package fetched from the test server on loopback
// through the downloader (streamed into a temporary file with its MD5 computed on the way,
// renamed once it matches), next to curl fetching the same file in the same run. Prints both
// throughputs and the process's peak memory, against the figures the downloader must keep
// (at least 400 MiB/s on loopback, a peak working set of at most 48 MiB whatever the size).
//
//   download_bench.exe [size in MiB, default 200] [signed]
// "signed": the package also carries its SHA-256, as in a signed release, and must match both.
#include "common/InstallNames.h"
#include "common/Handle.h"
#include <windows.h>
#include <psapi.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "updater/base/Sha256.h"
#include "testsupport/TestSupport.h"
#include "testsupport/UpdateServer.h"
#include "updater/download/CDownloader.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// Keeps just the outcome: ok turns true when the download finishes, and status holds the latest
// error code for the message on failure.
struct Quiet : DownloadObserver {
    bool ok = false;
    unsigned int status = 0;
    void OnFinished(bool) override { ok = true; }
    void OnProgress(int, int) override {}
    void OnError(unsigned int s) override { status = s; }
};

std::string hexOf(const unsigned char digest[16])
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// The MD5 of a file read in pieces (no mapping, so that a large file costs no memory).
std::string md5OfFileRead(const std::wstring& path)
{
    quelo::ScopedHandle f(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return std::string();
    Md5 hash;
    std::vector<unsigned char> block(1 << 20);
    DWORD got = 0;
    while (::ReadFile(f.get(), block.data(), static_cast<DWORD>(block.size()), &got, nullptr) && got > 0)
        hash.update(block.data(), got);
    f.reset();
    unsigned char digest[16];
    hash.finish(digest);
    return hexOf(digest);
}

bool writePackage(const std::wstring& path, size_t bytes, std::string& md5, std::string& sha256)
{
    quelo::ScopedHandle f(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    Md5 hash;
    Sha256 sha;
    std::vector<unsigned char> block(1 << 20);
    unsigned x = 12345;
    bool ok = true;
    for (size_t done = 0; done < bytes && ok;) {
        for (auto& b : block) {
            x = x * 1103515245u + 12345u;
            b = static_cast<unsigned char>(x >> 16);
        }
        const DWORD n = static_cast<DWORD>(std::min(block.size(), bytes - done));
        DWORD written = 0;
        ok = ::WriteFile(f.get(), block.data(), n, &written, nullptr) && written == n;
        hash.update(block.data(), n);
        sha.update(block.data(), n);
        done += n;
    }
    f.reset();
    unsigned char digest[16];
    hash.finish(digest);
    md5 = hexOf(digest);
    sha256 = sha.finishHex();
    return ok;
}

// The speed of a digest by itself, over a block that stays in the cache: the pace its digest
// thread can keep at best, to set the download's figure against.
template <class Digest>
double digestSpeed()
{
    std::vector<unsigned char> block(1 << 20);
    unsigned x = 99;
    for (auto& b : block) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    constexpr int kRounds = 256;
    LARGE_INTEGER freq, t0, t1;
    ::QueryPerformanceFrequency(&freq);
    ::QueryPerformanceCounter(&t0);
    Digest hash;
    for (int i = 0; i < kRounds; ++i) hash.update(block.data(), block.size());
    ::QueryPerformanceCounter(&t1);
    return kRounds / (double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart));
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const size_t mib = argc > 1 ? static_cast<size_t>(std::wcstoul(argv[1], nullptr, 10)) : 200;
    const size_t bytes = mib << 20;
    const bool withSha256 = argc > 2 && std::wcscmp(argv[2], L"signed") == 0;
    ::SetEnvironmentVariableW(L"no_proxy", L"127.0.0.1,localhost");

    UpdateServer server;
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", server.error().c_str());
        return 2;
    }
    std::string md5, sha256;
    if (!writePackage(server.releaseFolder() + L"big.cab", bytes, md5, sha256)) {
        std::fprintf(stderr, "cannot write the package\n");
        return 2;
    }
    TempFolder data(L"bench");
    Quiet observer;
    DownloadParams params;
    params.observer = &observer;
    params.stateFile = data.path() + kDownloadFolder + L"\\" + kDownloadStateFile;
    params.downloadHosts = server.host();
    params.PatchMode = 2;
    PackInfo pack;
    pack.name = L"big.cab";
    pack.url = L"big.cab";
    pack.packMD5 = md5;
    if (withSha256) pack.packSHA256 = sha256;
    params.version.packs.push_back(pack);
    params.version.verNo = L"bench";

    CDownloader downloader;
    downloader.Init(params);
    LARGE_INTEGER freq, t0, t1;
    ::QueryPerformanceFrequency(&freq);
    ::QueryPerformanceCounter(&t0);
    downloader._doDownload();
    ::QueryPerformanceCounter(&t1);
    const double seconds = double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart);
    if (!observer.ok) {
        std::fprintf(stderr, "download failed: %u %ls\n", observer.status, downloader.GetErrorText().c_str());
        return 1;
    }

    // curl on the host side for the same file, same server, same run.
    const std::string out = hostPathOf(data.path()) + "/curl.txt";
    const std::string url = "http://" + narrow(server.host()) + "/big.cab";
    const std::string command = "curl -s -o /dev/null -w '%{speed_download} %{time_total}' '" + url + "' > '" + out +
                                ".tmp' && mv '" + out + ".tmp' '" + out + "'";
    double curlSpeed = 0, curlTime = 0;
    if (startHostProgram("/bin/sh", {"-c", command})) {
        std::string text;
        if (waitFor([&] { return readFile(data.path() + L"curl.txt", text) && !text.empty(); }, 120000))
            std::sscanf(text.c_str(), "%lf %lf", &curlSpeed, &curlTime);
    }

    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc);
    const double mb = double(bytes) / (1 << 20);
    std::printf("package: %zu MiB from the test server on 127.0.0.1%s\n", mib,
                withSha256 ? ", checked against its MD5 and SHA-256 (signed release)" : "");
    const double speed = mb / seconds;
    const double peak = pmc.PeakWorkingSetSize / 1048576.0;
    // Read back after the peak was taken: the file on disk must be the package.
    const std::wstring onDisk = params.stateFile.substr(0, params.stateFile.rfind(L'\\') + 1) + L"big.cab";
    const bool verified = md5OfFileRead(onDisk) == md5 && (!withSha256 || sha256OfFile(onDisk) == sha256);
    std::printf("downloader (streamed to disk, digests on the way): %.2f s, %.1f MiB/s\n", seconds, speed);
    if (curlTime > 0)
        std::printf("curl (same file, same run):                        %.2f s, %.1f MiB/s\n", curlTime,
                    curlSpeed / (1 << 20));
    else
        std::printf("curl: no result\n");
    std::printf("peak working set: %.1f MiB, peak pagefile usage: %.1f MiB\n", peak,
                pmc.PeakPagefileUsage / 1048576.0);
    std::printf("package on disk verified against its MD5%s: %s\n", withSha256 ? " and SHA-256" : "",
                verified ? "yes" : "NO");
    std::printf("MD5 alone (one thread, after the peak was taken): %.1f MiB/s\n", digestSpeed<Md5>());
    if (withSha256) std::printf("SHA-256 alone (one thread): %.1f MiB/s\n", digestSpeed<Sha256>());
    std::printf("throughput >= 400 MiB/s: %s; peak working set <= 48 MiB: %s\n", speed >= 400 ? "yes" : "NO",
                peak <= 48 ? "yes" : "NO");
    return verified ? 0 : 1;
}
