#include "diffengine/BaseFiles.h"
#include "common/Path.h"
#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

namespace diffengine {

namespace {

// Threads beside the caller. The calls wait mostly on the system's file service, which serves
// one call at a time under Wine, so a few threads overlap what each caller does around its calls
// and more would only queue.
constexpr unsigned kHelpers = 2;

void openOne(const std::wstring& path, bool keep, bool holdOpen, BaseFileFacts& f)
{
    f.file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!f.file) {
        f.error = ::GetLastError();
        if (keep) f.linked = linkedFileIdentity(path, f.identity);
        return;
    }
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(f.file.get(), FileStandardInfo, &standard, sizeof standard)) {
        if (standard.EndOfFile.QuadPart > 0) f.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
        if (keep && standard.NumberOfLinks > 1) f.linked = fileIdentityOf(f.file.get(), f.identity);
    } else {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(f.file.get(), &size) && size.QuadPart > 0) f.size = static_cast<uint64_t>(size.QuadPart);
    }
    if (!keep) {
        f.file.reset();
        return;
    }
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(f.file.get(), FileBasicInfo, &basic, sizeof basic))
        f.attributes = basic.FileAttributes;
    if (!holdOpen) f.file.reset();
}

} // namespace

void openBaseFiles(const std::vector<std::wstring>& paths, const std::vector<bool>& keep,
                   std::vector<BaseFileFacts>& out)
{
    out.clear();
    out.resize(paths.size());
    std::vector<char> holdOpen(paths.size(), 0);
    size_t held = 0;
    for (size_t i = 0; i < paths.size() && i < keep.size() && held < kKeptOpen; ++i)
        if (keep[i]) holdOpen[i] = 1, ++held;
    std::atomic<size_t> next{0};
    auto work = [&] {
        // Nothing here allocates; a failure of the system calls is recorded in the facts.
        for (size_t i = next++; i < paths.size(); i = next++)
            openOne(paths[i], i < keep.size() && keep[i], holdOpen[i] != 0, out[i]);
    };
    const unsigned helpers = static_cast<unsigned>(std::min<size_t>(kHelpers, paths.size() / 8));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break; // fewer helpers; the caller opens the rest
        }
    }
    work();
    for (std::thread& t : threads) t.join();
}

void scanBase(const std::wstring& base, BaseScan& scan)
{
    LogRedirect redirect(scan.log);
    try {
        scan.exists = quelo::folderExists(base);
        if (!scan.exists) return;
        scan.listed = listFolderTree(base, scan.listing);
        if (!scan.listed) return;
        scan.paths.reserve(scan.listing.files.size());
        for (const auto& f : scan.listing.files) scan.paths.push_back(joinPath(base, f.second));
        openBaseFiles(scan.paths, std::vector<bool>(scan.paths.size(), true), scan.facts);
    } catch (const std::bad_alloc&) {
        scan.outOfMemory = true;
    }
}

} // namespace diffengine
