// Throughput and memory of the XML document on generated documents of 1, 10 and 100 MiB.
//
// Each size runs in a child process of its own, so that its peak memory is its own. A child
// writes the document to a temporary file in pieces (so generating costs no memory), then
// measures LoadFile (read, UTF-8 decode, parse), SetDoc (parse alone) and a walk over every
// element with one attribute read each; throughput is in MB/s of UTF-8 input, the median of
// several runs (more runs for the small sizes, so every size parses a similar amount). Memory: the peak working set of the child after loading (file bytes, the
// UTF-16 text and the index at once), its pagefile usage with one document loaded, and the
// document's own text and index capacity.
//
// Usage: xml_bench [MiB ...]   (default: 1 10 100)
//        xml_bench --broken    (parse time of broken documents against a sound one)
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "xml/XML.h"

namespace {

std::string utf8(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    if (n) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// A verification-list-like document: groups of items with a handful of attributes, some
// non-ASCII names, entities, comments and whitespace, until about `bytes` of UTF-8.
size_t writeDocument(const std::wstring& path, size_t bytes)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return 0;
    size_t written = 0;
    auto put = [&](const std::wstring& w) {
        std::string b = utf8(w);
        written += std::fwrite(b.data(), 1, b.size(), f);
    };
    put(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Verify DataVer=\"1\">\r\n");
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const std::wstring tail = L"</Verify>\r\n";
    size_t group = 0;
    while (written + tail.size() < bytes) {
        std::wstring g = L"  <FileList Group=\"" + std::to_wstring(group++) + L"\">\r\n";
        if (group % 16 == 0) g += L"    <!-- group " + std::to_wstring(group) + L" -->\r\n";
        for (int i = 0; i < 32; ++i) {
            unsigned r = next();
            g += L"    <Item Name=\"file_" + std::to_wstring(r) + ((r & 7) == 0 ? L"_\x6587\x4EF6" : L"") +
                 L".dll\" Path=\"bin\\sub&amp;" + std::to_wstring(r % 97) + L"\" MD5=\"";
            for (int k = 0; k < 4; ++k) {
                wchar_t hex[9];
                swprintf(hex, 9, L"%08x", next() * 2654435761u);
                g += hex;
            }
            g += L"\" Size=\"" + std::to_wstring(r * 37) + L"\"/>\r\n";
        }
        g += L"  </FileList>\r\n";
        put(g);
    }
    put(tail);
    std::fclose(f);
    return written;
}

double now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) / double(f.QuadPart);
}

// Depth-first over every element, reading one attribute of each.
size_t walk(XML& x, size_t* attributeChars)
{
    size_t elements = 0;
    int depth = 0;
    for (;;) {
        if (x.FindElement()) {
            ++elements;
            *attributeChars += x.GetAttribute(L"Name").size();
            x.IntoElement();
            ++depth;
        } else {
            if (depth == 0) break;
            x.OutOfElement();
            --depth;
        }
    }
    return elements;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

int runOne(int sizeMiB)
{
    wchar_t tempDir[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    std::wstring path = std::wstring(tempDir) + L"xml_bench_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
    size_t bytes = writeDocument(path, size_t(sizeMiB) << 20);
    if (bytes == 0) {
        std::printf("cannot write %ls\n", path.c_str());
        return 1;
    }
    const int runs = sizeMiB >= 100 ? 5 : sizeMiB >= 10 ? 9 : 41;
    std::vector<double> loads, parses, walks;
    size_t elements = 0, attributeChars = 0;
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    std::wstring text;
    size_t footprint = 0;
    {
        XML x;
        for (int r = 0; r < runs; ++r) {
            x = XML();
            double t0 = now();
            bool ok = x.LoadFile(path);
            double t1 = now();
            if (!ok) {
                std::printf("LoadFile failed: %ls\n", x.GetResultText().c_str());
                return 1;
            }
            loads.push_back(t1 - t0);
        }
        GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
        text = x.GetDoc();
        footprint = x.GetDoc().capacity() * sizeof(wchar_t);
    }
    DeleteFileW(path.c_str());
    for (int r = 0; r < runs; ++r) {
        XML y;
        double t0 = now();
        bool ok = y.SetDoc(text);
        double t1 = now();
        if (!ok) {
            std::printf("SetDoc failed: %ls\n", y.GetResultText().c_str());
            return 1;
        }
        parses.push_back(t1 - t0);
        t0 = now();
        elements = walk(y, &attributeChars);
        t1 = now();
        walks.push_back(t1 - t0);
    }
    // Each record is 36 bytes; the index holds elements + 1 of them, plus its spare half.
    double indexBytes = double(elements + 1) * 36.0;
    double size = mib(double(bytes));
    std::printf("%7.1f %9u %8.1f MB/s %8.1f MB/s %8.1f MB/s %5d %10.1f MiB %10.1f MiB %8.1f MiB\n", size,
                unsigned(elements), size / median(loads), size / median(parses), size / median(walks), runs,
                mib(double(pmc.PeakWorkingSetSize)), mib(double(pmc.PagefileUsage)),
                mib(double(footprint) + indexBytes));
    std::fflush(stdout);
    return attributeChars ? 0 : 1;
}

// Parse time of broken documents against a sound one of the same length: a parse keeps only
// its first problem's message, so many problems must cost little more than none.
int runBroken()
{
    const size_t units = size_t(8) << 20;
    struct Case {
        const char* name;
        const wchar_t* piece;
    };
    const Case cases[] = {
        {"sound", L"<a x=\"1\"/>\r\n"},
        {"stray end tags", L"</b> </c>\r\n"},
        {"bad tag names", L"<1 <2 <3\r\n"},
        {"mismatched ends", L"<a><b></a>\r\n"},
    };
    std::printf("%-18s %10s %10s\n", "broken text", "SetDoc ms", "vs sound");
    double sound = 0;
    for (const Case& c : cases) {
        std::wstring text = L"<r>";
        while (text.size() < units) text += c.piece;
        text += L"</r>";
        std::vector<double> times;
        for (int r = 0; r < 5; ++r) {
            XML x;
            double t0 = now();
            x.SetDoc(text);
            times.push_back(now() - t0);
        }
        double t = median(times);
        if (sound == 0) sound = t;
        std::printf("%-18s %10.1f %9.2fx\n", c.name, t * 1000.0, t / sound);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"--broken") return runBroken();
    if (argc == 3 && std::wstring(argv[1]) == L"--one") return runOne(_wtoi(argv[2]));

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(_wtoi(argv[i]));
    if (sizes.empty()) sizes = {1, 10, 100};

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::printf("%7s %9s %13s %13s %13s %5s %14s %14s %12s\n", "MiB", "elements", "LoadFile", "SetDoc", "walk", "runs",
                "peak WS", "pagefile", "text+index");
    std::fflush(stdout);
    int rc = 0;
    for (int size : sizes) {
        std::wstring cmd = L"\"" + std::wstring(self) + L"\" --one " + std::to_wstring(size);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("cannot start %ls\n", cmd.c_str());
            return 1;
        }
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        if (code != 0) rc = 1;
    }
    return rc;
}
