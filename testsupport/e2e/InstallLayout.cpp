#include "InstallLayout.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateUtils.h"
#include <windows.h>
#include <tlhelp32.h>
#include <vector>

namespace quelo::test::e2e {
namespace {

bool copy(const std::wstring& from, const std::wstring& to)
{
    // FALSE lets the copy replace an existing target, so a layout can be written over an earlier
    // one.
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// The programs and modules every version folder carries.
bool layOutVersion(const std::wstring& bin, const std::wstring& folder, const std::wstring& uniqueVersion,
                   const std::wstring& fullVersion, const std::string& data)
{
    const std::wstring f = withTrailingBackslash(folder);
    if (!createFolderTree(f)) return false;
    // From here on ok carries the first failure: the && skips each later step once one has failed.
    bool ok = standin::installVersionModule(f, L"UniqueVersion=" + uniqueVersion + L"\nFullProductVersion=" +
                                                   fullVersion + L"\nProductVersionForStat=" + fullVersion + L"\n");
    ok = ok && standin::installMainFrame(f);
    ok = ok && copy(bin + L"Quelo4.exe", f + L"Quelo4.exe");
    ok = ok && copy(bin + L"quelolauncher.exe", f + L"quelolauncher.exe");
    ok = ok && standin::installRecorder(f, L"Uninstall.exe");
    ok = ok && standin::installRecorder(f, L"quelorun.exe");
    ok = ok && createFolderTree(f + L"res");
    ok = ok && writeFile(f + L"res\\data.bin", data);
    return ok;
}

// Each byte depends only on its index and the seed, so both layouts can produce the same data
// without sharing a file. The i >> 9 term shifts the sequence every 512 bytes; without it the
// content would repeat every 256. With seed 1, byte 0 is 7 and byte 512 is 8.
std::string pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131u + seed * 7u + (i >> 9)) & 0xFF);
    return s;
}

} // namespace

bool layOutInstalledVersion(const std::wstring& bin, const std::wstring& root)
{
    const std::wstring r = withTrailingBackslash(root);
    const std::wstring b = withTrailingBackslash(bin);
    if (!layOutVersion(b, r + kOldDir, kOldUniqueVersion, L"4.0.1.0", pattern(300000, 1))) return false;
    if (!copy(b + L"Quelo4.exe", r + L"Quelo.exe") || !copy(b + L"quelolauncher.exe", r + L"quelolauncher.exe") ||
        !standin::installRecorder(r, L"Uninstall.exe"))
        return false;
    // saveConfig takes no path, so loadConfig names the root first. Its result is not looked at;
    // only the save decides what is returned.
    CUpdateUtils utils;
    utils.loadConfig(r.c_str());
    utils.SetVersionEntry(kOldDir, r + kOldDir, 0, 1);
    return utils.saveConfig();
}

bool layOutNextVersion(const std::wstring& bin, const std::wstring& folder)
{
    const std::wstring f = withTrailingBackslash(folder);
    // Same size and seed as the installed version's data.bin, so the two files differ only where
    // the loop below writes.
    std::string data = pattern(300000, 1);
    // Overwrites single bytes at 1000, 5096, 9192 and so on, 73 places in all, and leaves the size
    // unchanged.
    for (size_t i = 1000; i < data.size(); i += 4096) data[i] = 'x';
    if (!layOutVersion(withTrailingBackslash(bin), f, kNewUniqueVersion, L"5.1.0.0", data)) return false;
    return writeFile(f + L"res\\new.bin", pattern(50000, 9));
}

std::vector<unsigned long> processesUnder(const std::wstring& folder)
{
    std::vector<unsigned long> out;
    const std::wstring prefix = normalizePath(folder) + L"\\";
    const ScopedHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL more = ::Process32FirstW(snap.get(), &pe); more; more = ::Process32NextW(snap.get(), &pe)) {
        if (pe.th32ProcessID == ::GetCurrentProcessId()) continue;
        // The image name is known from the start; a process whose parent was ended while it
        // was being created may never get as far as a module list.
        std::wstring image;
        if (const ScopedHandle h{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID)}) {
            wchar_t buf[MAX_PATH * 2];
            DWORD size = MAX_PATH * 2;
            if (::QueryFullProcessImageNameW(h.get(), 0, buf, &size)) image.assign(buf, size);
        }
        if (image.empty()) {
            const ScopedHandle modules(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pe.th32ProcessID));
            if (!modules) continue;
            MODULEENTRY32W me{};
            me.dwSize = sizeof(me);
            if (::Module32FirstW(modules.get(), &me)) image = me.szExePath;
        }
        if (!image.empty() && normalizePath(image).rfind(prefix, 0) == 0) out.push_back(pe.th32ProcessID);
    }
    return out;
}

int endProcessesUnder(const std::wstring& folder, unsigned long waitMs)
{
    waitFor([&] { return processesUnder(folder).empty(); }, waitMs);
    int ended = 0;
    for (DWORD pid : processesUnder(folder)) {
        const ScopedHandle h(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!h) continue;
        if (::TerminateProcess(h.get(), 1)) ++ended;
        ::WaitForSingleObject(h.get(), 5000);
    }
    return ended;
}

} // namespace quelo::test::e2e
