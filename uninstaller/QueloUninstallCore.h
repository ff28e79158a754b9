// The uninstall core: the install folder being removed and everything around the file
// deletion: the self-copy into the setup folder and its start, the client check and the
// cleaner threads, and the removal of the registry entries and shortcuts at the end.
#pragma once
#include "QueloFileCleaner.h"
#include "QueloProcessChecker.h"
#include <memory>
#include <string>

namespace quelo {

class UninstallObserver;

class QueloUninstallCore {
public:
    // Both worker threads report to `observer` (not owned).
    explicit QueloUninstallCore(UninstallObserver* observer);
    // Stops and joins the checker, then the cleaner (stopWorkers).
    ~QueloUninstallCore();
    QueloUninstallCore(const QueloUninstallCore&) = delete;
    QueloUninstallCore& operator=(const QueloUninstallCore&) = delete;

    // Stores the install folder, with a trailing backslash.
    void setPath(const std::wstring& path);
    const std::wstring& path() const { return path_; }
    // Silent runs copy with "-silencedelete" and detach the observer from both threads: no
    // window message, no client check, no registry or shortcut removal.
    void setSilent(bool silent);
    bool silent() const { return silent_; }

    // Starts the client check (or, while one waits for a retry, makes it look again).
    void startCheck(bool inThread);
    // Starts the cleaner; with inThread clear the whole removal runs before this returns.
    void startClean(bool inThread);
    // Copies the running program into a new folder under the setup folder and starts the copy
    // with copyCommandLine().
    void prepareUninstall();
    // HKCU: the Run value "Quelo", "Software\vornel\quelo" (only without sub-keys), the
    // Uninstall key "Quelo5". Every failure is ignored.
    void removeRegistryEntries();
    // The client's shortcuts on the desktop and in the Start menu, and the Start menu's
    // "Vornel" folder when nothing else is left in it. Every failure is ignored.
    void removeShortcuts();

    // Stops and joins the checker, then the cleaner; their observer calls are over afterwards.
    void stopWorkers();

    QueloFileCleaner& cleaner() { return *cleaner_; }
    QueloProcessChecker& checker() { return *checker_; }

    // The copy's command line: "-delete" (or "-silencedelete") -path "<folder without its
    // trailing backslash>".
    static std::wstring copyCommandLine(bool silent, const std::wstring& installPath);

private:
    bool silent_ = false;
    std::wstring path_;
    std::unique_ptr<QueloFileCleaner> cleaner_;
    std::unique_ptr<QueloProcessChecker> checker_;
};

// APPDATA\vornel\quelo4.0\ (created on every call).
std::wstring uninstallAppDataFolder();
// The folder of the uninstaller copies: uninstallAppDataFolder() + "setup\".
std::wstring uninstallSetupFolder();
// The per-install data folder: uninstallAppDataFolder() + installKey(installPath) + "\"
// (created on every call). It holds the client's "ProductInfo.txt".
std::wstring installDataFolder(const std::wstring& installPath);

} // namespace quelo
