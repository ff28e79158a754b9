#include "InstallLayout.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include "updater/control/CUpdateUtils.h"
#include <windows.h>

namespace quelo::test::e2e {
namespace {

bool copy(const std::wstring& from, const std::wstring& to) { return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0; }

// The programs and modules every version folder carries.
bool layOutVersion(const std::wstring& bin, const std::wstring& folder, const std::wstring& uniqueVersion,
                   const std::wstring& fullVersion, const std::string& data)
{
    const std::wstring f = withTrailingBackslash(folder);
    if (!createFolderTree(f)) return false;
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
    CUpdateUtils utils;
    utils.loadConfig(r.c_str());
    utils.SetVersionEntry(kOldDir, r + kOldDir, 0, 1);
    return utils.saveConfig();
}

bool layOutNextVersion(const std::wstring& bin, const std::wstring& folder)
{
    const std::wstring f = withTrailingBackslash(folder);
    std::string data = pattern(300000, 1);
    for (size_t i = 1000; i < data.size(); i += 4096) data[i] = 'x';
    if (!layOutVersion(withTrailingBackslash(bin), f, kNewUniqueVersion, L"5.1.0.0", data)) return false;
    return writeFile(f + L"res\\new.bin", pattern(50000, 9));
}

} // namespace quelo::test::e2e
