// Benchmark of the diff package writer and applier on a generated version pair (by default a new
// version of about 100 MB in some 700 files, among them files of 24, 12 and 8 MiB). For each
// method choice it runs the writer and then PatchDir, each in a child process of its own so that
// the peak memory figures belong to one step, checks the built folder against the new version,
// and prints package size, times, throughput and peak memory.
//
//   quelodiff_bench [--size MiB] [--workers N] [--work <folder>] [--keep]
// --workers sets the writer's encoding threads (default 0: one a core, at most 4).
#include "diffengine/BsdWrapper.h"
#include "tools/diffpack/PackageWriter.h"
#include "tools/diffpack/VersionTree.h"
#include "tools/diffpack/fixtures/VersionFixture.h"
#include "testsupport/TestSupport.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace diffpack;
using namespace diffpack::fixtures;

namespace {

// Seconds on the performance counter, whose starting point is arbitrary: only the difference of
// two calls means anything.
double nowSeconds()
{
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// The peak working set of this process, in MiB. (Wine's figure for peak private bytes is not
// meaningful, so only the working set is reported.)
double peakMemory()
{
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    // A failed query shows up as a peak of 0 in the table and does not fail the step.
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
    return pmc.PeakWorkingSetSize / 1048576.0;
}

// ---- Generating the pair ----

struct PairInfo {
    // Running totals kept by writeBoth. newBytes also decides when generatePair stops and is the
    // amount of data behind both MB/s columns.
    uint64_t oldBytes = 0, newBytes = 0;
    size_t oldFiles = 0, newFiles = 0;
};

// Writes one file to the old side, the new side or both; a null content means that version does
// not have the file. A side is counted only after its write succeeded, so the totals match what is
// on disk.
bool writeBoth(const std::wstring& root, const std::wstring& rel, const Bytes* oldContent, const Bytes* newContent,
               PairInfo& info)
{
    if (oldContent) {
        if (!quelo::test::writeFile(root + L"\\old\\" + rel, *oldContent)) return false;
        info.oldBytes += oldContent->size();
        ++info.oldFiles;
    }
    if (newContent) {
        if (!quelo::test::writeFile(root + L"\\new\\" + rel, *newContent)) return false;
        info.newBytes += newContent->size();
        ++info.newFiles;
    }
    return true;
}

// One file at a time, so the generator never holds more than one pair of contents.
bool generatePair(const std::wstring& root, uint64_t targetNewBytes, PairInfo& info)
{
    // The fixed seed repeats the same draws on every run, which keeps results comparable. Adding,
    // removing or reordering a draw changes all content generated after it.
    Rng rng(20240601u);
    // Parents stand before their sub-folders because the folders are created in this order. The
    // small files below pick from the same seven entries, so the 7 in that draw must follow the
    // length of this array.
    const wchar_t* const folders[] = {L"bin", L"bin\\plugins", L"res", L"res\\skins", L"res\\sounds", L"data", L"lang"};
    for (const wchar_t* side : {L"\\old", L"\\new"}) {
        if (!createFolder(root + side)) return false;
        for (const wchar_t* f : folders)
            if (!createFolder(root + side + L"\\" + f)) return false;
    }
    // Folders only in one version.
    if (!createFolder(root + L"\\old\\legacy") || !createFolder(root + L"\\new\\res\\themes") ||
        !createFolder(root + L"\\new\\cache"))
        return false;

    struct Big {
        const wchar_t* path;
        ContentKind kind;
        size_t size;
        int edits;
    };
    // Together 44 MiB before the edits, written first so that the loop below only fills up the
    // rest of the target.
    const Big bigs[] = {{L"bin\\core.dll", ContentKind::Code, 24u << 20, 40},
                        {L"res\\media.pak", ContentKind::Random, 12u << 20, 10},
                        {L"data\\strings.dat", ContentKind::Text, 8u << 20, 25}};
    for (const Big& b : bigs) {
        const Bytes oldC = makeContent(rng, b.kind, b.size);
        const Bytes newC = mutateContent(rng, oldC, b.edits, b.kind);
        if (!writeBoth(root, b.path, &oldC, &newC, info)) return false;
    }
    // Only new-version bytes count towards the target, so a file that exists just in the old
    // version does not bring the end nearer. The last file may overshoot the target. The index i
    // goes into every name, which keeps the names unique.
    for (int i = 0; info.newBytes < targetNewBytes; ++i) {
        const ContentKind kind = static_cast<ContentKind>(randomIndex(rng, 4));
        // About one file in five has 200,000 to 599,999 bytes, the others 2,000 to 151,999.
        const size_t size = chance(rng, 0.2) ? 200000 + randomIndex(rng, 400000) : 2000 + randomIndex(rng, 150000);
        const std::wstring rel = std::wstring(folders[randomIndex(rng, 7)]) + L"\\file" + std::to_wstring(i) +
                                 (kind == ContentKind::Text ? L".txt" : L".bin");
        const Bytes oldC = makeContent(rng, kind, size);
        // Out of 100 draws, 0 to 24 leave the file unchanged, 25 to 84 edit it, 85 to 94 add it to
        // the new version only and 95 to 99 keep it in the old version only. A draw of 90, for
        // example, writes a .new file and nothing on the old side.
        const size_t r = randomIndex(rng, 100);
        bool ok;
        if (r < 25) {
            ok = writeBoth(root, rel, &oldC, &oldC, info); // unchanged
        } else if (r < 85) {
            const Bytes newC = mutateContent(rng, oldC, 1 + static_cast<int>(randomIndex(rng, 8)), kind);
            ok = writeBoth(root, rel, &oldC, &newC, info);
        } else if (r < 95) {
            const std::wstring added =
                (randomIndex(rng, 2) ? L"res\\themes\\" : L"cache\\") + std::to_wstring(i) + L".new";
            ok = writeBoth(root, added, nullptr, &oldC, info);
        } else {
            ok = writeBoth(root, L"legacy\\" + std::to_wstring(i) + L".old", &oldC, nullptr, info);
        }
        if (!ok) return false;
    }
    return true;
}

// ---- Checking the result ----

bool sameTree(const std::wstring& a, const std::wstring& b, std::wstring& why)
{
    VersionTree ta, tb;
    if (!listVersionTree(a, ta, why) || !listVersionTree(b, tb, why)) return false;
    auto byPath = [](const TreeFile& x, const TreeFile& y) { return x.path < y.path; };
    // The order of a folder listing depends on the file system, so both sides are sorted before
    // they are compared entry by entry.
    std::sort(ta.files.begin(), ta.files.end(), byPath);
    std::sort(tb.files.begin(), tb.files.end(), byPath);
    std::sort(ta.folders.begin(), ta.folders.end());
    std::sort(tb.folders.begin(), tb.folders.end());
    if (ta.folders != tb.folders) {
        why = L"folders differ";
        return false;
    }
    // Equal counts let the loop below use one index for both lists without running past the
    // shorter one.
    if (ta.files.size() != tb.files.size()) {
        why = L"file count differs";
        return false;
    }
    // Stops at the first difference, which is the one reported in `why`. Names must match in
    // letter case too, and two files are held in memory at a time.
    for (size_t i = 0; i < ta.files.size(); ++i) {
        if (ta.files[i].path != tb.files[i].path) {
            why = L"names differ: " + ta.files[i].path;
            return false;
        }
        Bytes x, y;
        if (!quelo::test::readFile(a + L"\\" + ta.files[i].path, x) ||
            !quelo::test::readFile(b + L"\\" + tb.files[i].path, y) || x != y) {
            why = L"content differs: " + ta.files[i].path;
            return false;
        }
    }
    return true;
}

// ---- Child steps ----

int childMake(const std::wstring& method, const std::wstring& oldDir, const std::wstring& newDir,
              const std::wstring& pkg, unsigned workers)
{
    WriterOptions options;
    options.workers = workers;
    // "smallest" matches none of these names and leaves the default method of WriterOptions in
    // place; so would an unknown name.
    if (method == L"stored")
        options.method = MethodChoice::Stored;
    else if (method == L"bzip2")
        options.method = MethodChoice::Bzip2;
    else if (method == L"lzma")
        options.method = MethodChoice::Lzma;
    WriterStats stats;
    std::wstring error;
    const double t0 = nowSeconds();
    const bool ok = writePackage(oldDir, newDir, pkg, options, &stats, error);
    const double t = nowSeconds() - t0;
    // The peak is a high-water mark of the process, so reading it after the work still covers the
    // highest point of writePackage.
    const double peak = peakMemory();
    if (!ok) {
        std::fprintf(stderr, "make failed: %ls\n", error.c_str());
        return 2;
    }
    // The parent reads this line back with sscanf, so the word MAKE, the order and the number
    // types must match the format in wmain. Error text goes to standard error to keep it out of
    // the result.
    std::printf("MAKE %.3f %.1f %llu %u %u %u\n", t, peak, static_cast<unsigned long long>(stats.packageSize),
                stats.deltaBlocks, stats.wholeBlocks, stats.blocks);
    return 0;
}

int childApply(const std::wstring& base, const std::wstring& pkg, const std::wstring& out)
{
    bsdwrapper::CPatch* patch = nullptr;
    if (!bsdwrapper::CreatePatch(&patch, 0) || !patch) return 2;
    const double t0 = nowSeconds();
    const int code = patch->PatchDir(base.c_str(), out.c_str(), pkg.c_str());
    const double t = nowSeconds() - t0;
    patch->Release();
    const double peak = peakMemory();
    // Printed for a failed apply as well, so that the parent can show the PatchDir code. If the
    // patch object cannot be created nothing is printed, and the parent's code stays at -1.
    std::printf("APPLY %.3f %.1f %d\n", t, peak, code);
    return code == 0 ? 0 : 2;
}

// Runs this program with the arguments and returns its standard output; what it writes to
// standard error is passed on.
bool runChild(const std::vector<std::wstring>& args, std::string& out)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The child is this same executable; its first argument, --make or --apply, sends wmain into
    // one of the child steps.
    const quelo::test::CapturedRun run = quelo::test::runCapturing(self, args);
    std::fputs(run.err.c_str(), stderr);
    out = run.out;
    return run.exitCode == 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The child modes are recognised by their exact argument count: the program name, --make and
    // five values make 7. They must be tested before the option loop, which would answer them with
    // the usage text.
    if (argc == 7 && std::wstring(argv[1]) == L"--make")
        return childMake(argv[2], argv[3], argv[4], argv[5], static_cast<unsigned>(std::wcstoul(argv[6], nullptr, 10)));
    if (argc == 5 && std::wstring(argv[1]) == L"--apply") return childApply(argv[2], argv[3], argv[4]);

    uint64_t sizeMiB = 96;
    unsigned workers = 0;
    std::wstring work;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // An option that lacks its value fails the i + 1 test and drops through to the usage
        // message.
        if (a == L"--size" && i + 1 < argc)
            sizeMiB = std::wcstoull(argv[++i], nullptr, 10);
        else if (a == L"--work" && i + 1 < argc)
            work = absoluteFolder(argv[++i]);
        else if (a == L"--workers" && i + 1 < argc)
            workers = static_cast<unsigned>(std::wcstoul(argv[++i], nullptr, 10));
        else if (a == L"--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: quelodiff_bench [--size MiB] [--workers N] [--work <folder>] [--keep]\n");
            return 1;
        }
    }
    // The three big files alone take about 44 MiB, so a smaller target would leave hardly any room
    // for the small ones.
    if (sizeMiB < 48) sizeMiB = 48;
    if (work.empty()) {
        work = quelo::test::makeTempFolder(L"bench");
        if (!work.empty()) work.pop_back(); // the paths below add their own backslash
    } else if (!createFolder(work)) {
        work.clear();
    }
    if (work.empty()) {
        std::fprintf(stderr, "cannot create the work folder\n");
        return 2;
    }

    PairInfo info;
    const double g0 = nowSeconds();
    if (!generatePair(work, sizeMiB << 20, info)) {
        std::fprintf(stderr, "generating the version pair failed\n");
        return 2;
    }
    std::printf("version pair in %ls (generated in %.1f s)\n", work.c_str(), nowSeconds() - g0);
    std::printf("  old: %zu files, %llu bytes;  new: %zu files, %llu bytes (%.1f MiB)\n\n", info.oldFiles,
                static_cast<unsigned long long>(info.oldBytes), info.newFiles,
                static_cast<unsigned long long>(info.newBytes), info.newBytes / 1048576.0);
    std::printf("writer threads: %u (0 = one a core, at most 4)\n\n", workers);
    std::printf("%-9s %12s %7s %8s %8s %10s | %8s %8s %10s\n", "method", "package B", "blocks", "write s", "MB/s",
                "peak mem", "patch s", "MB/s", "peak mem");
    // Flushed so that the table head is out before a child's error text, which goes to the other
    // stream, can appear.
    std::fflush(stdout);

    const std::wstring oldDir = work + L"\\old", newDir = work + L"\\new";
    int failures = 0;
    for (const wchar_t* method : {L"smallest", L"stored", L"bzip2", L"lzma"}) {
        const std::wstring pkg = work + L"\\" + method + L".pkt";
        const std::wstring out = work + L"\\out-" + method;
        std::string makeOut, applyOut;
        if (!runChild({L"--make", method, oldDir, newDir, pkg, std::to_wstring(workers)}, makeOut)) {
            std::printf("%-9ls make failed\n", method);
            ++failures;
            continue;
        }
        // The zeros, and the -1 for the code below, are what the row shows if a child's line
        // cannot be parsed.
        double wt = 0, wws = 0;
        unsigned long long pkgSize = 0;
        unsigned deltas = 0, wholes = 0, blocks = 0;
        std::sscanf(makeOut.c_str(), "MAKE %lf %lf %llu %u %u %u", &wt, &wws, &pkgSize, &deltas, &wholes, &blocks);
        const bool applied = runChild({L"--apply", oldDir, pkg, out}, applyOut);
        double at = 0, aws = 0;
        int code = -1;
        std::sscanf(applyOut.c_str(), "APPLY %lf %lf %d", &at, &aws, &code);
        std::wstring why;
        // The trees are compared only after a successful apply, so `why` is empty when the apply
        // itself failed and the PatchDir code is printed instead.
        const bool same = applied && sameTree(out, newDir, why);
        // Both rates use the size of the new version, not of the package: 100,000,000 bytes in 4 s
        // give 25.0 MB/s. A time of zero gives 0.0 instead of a division by zero.
        std::printf("%-9ls %12llu %7u %8.1f %8.1f %6.0f MiB | %8.1f %8.1f %6.0f MiB  %s\n", method, pkgSize, blocks, wt,
                    wt > 0 ? info.newBytes / 1e6 / wt : 0.0, wws, at, at > 0 ? info.newBytes / 1e6 / at : 0.0, aws,
                    same ? "ok" : (applied ? "MISMATCH" : "APPLY FAILED"));
        if (!same) {
            ++failures;
            if (!why.empty()) std::printf("          %ls\n", why.c_str());
            if (!applied) std::printf("          PatchDir code %d\n", code);
        }
        std::fflush(stdout);
        // Removed even with --keep, so the built folders do not pile up across the four methods;
        // --keep retains the version pair and the packages.
        quelo::test::removeTree(out);
        if (!keep) ::DeleteFileW(pkg.c_str());
    }
    std::printf("\nMB/s: new-version bytes (10^6) per second of the writer and of PatchDir. Peak mem: peak working "
                "set of the step's own process.\n");
    if (!keep) quelo::test::removeTree(work);
    // One failed method does not stop the others, but it makes the whole run return 2.
    return failures == 0 ? 0 : 2;
}
