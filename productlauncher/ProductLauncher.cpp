#include "ProductLauncher.h"
#include "common/Handle.h"
#include "common/InstallNames.h"
#include "SilentInstall.h"
#include "VersionChoice.h"
#include "common/Path.h"
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace quelo::launcher {
namespace {

bool equalsNoCaseAscii(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        // Both characters are equal here, so one zero ends both strings; "-skipupdates" has
        // already failed above, its last s against the terminator.
        if (!x) return true;
    }
}

} // namespace

bool hasSkipUpdate(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && equalsNoCaseAscii(argv[i], "-skipupdate")) return true;
    return false;
}

bool startUpdater(const std::wstring& root, const std::wstring& parameters)
{
    const std::wstring updater = withTrailingBackslash(root) + kQuelolauncherExe;
    // The shell may hand the start to COM-based handlers; the apartment lives only for the call.
    HINSTANCE result = nullptr;
    {
        const ScopedComInit com(
            SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
        result = ::ShellExecuteW(nullptr, L"open", updater.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    }
    return reinterpret_cast<INT_PTR>(result) > 32;
}

int runLauncher(const std::wstring& programFile, int argc, char** argv)
{
    const std::wstring root = folderOf(programFile);
    const bool skipUpdate = hasSkipUpdate(argc, argv);

    if (!skipUpdate && silentDownloadComplete(downloadStatePath(root)) && !otherProductProcessRunning(root) &&
        startUpdater(root, L"-quelo"))
        return kExitSilentInstall;

    const std::wstring versionFolder = chooseVersionFolder(root);
    ::SetEnvironmentVariableW(L"APPLICATION_ROOT_PATH", versionFolder.c_str());
    ::SetDllDirectoryW(versionFolder.c_str());
    ::SetCurrentDirectoryW(versionFolder.c_str());

    const std::wstring modulePath = withTrailingBackslash(versionFolder) + kMainFrameModule;
    if (!fileExists(modulePath)) {
        if (skipUpdate) return kExitRepair;
        return startUpdater(root, L"-forcevantalk -integrated") ? kExitRepair : kExitRepairFailed;
    }
    // The module stays loaded until the process ends: the product runs inside it.
    HMODULE module = ::LoadLibraryW(modulePath.c_str());
    QueloMainFn entry =
        module ? reinterpret_cast<QueloMainFn>(reinterpret_cast<void*>(::GetProcAddress(module, "quelomain")))
               : nullptr;
    if (!entry) return kExitBadModule;
    return entry(argc, argv);
}

} // namespace quelo::launcher
