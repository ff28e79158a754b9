#include "QueloUninstallCore.h"
#include "RunExeFile.h"
#include "UninstallLog.h"
#include "common/Handle.h"
#include "common/FolderTree.h"
#include "common/Path.h"
#include <objbase.h>
#include <shlobj.h>

namespace quelo {

// Creates the folder as a side effect, so even a caller that just wants the name leaves it on
// disk.
std::wstring uninstallAppDataFolder()
{
    const std::wstring folder = appDataFolder() + L"\\vornel\\quelo4.0\\";
    createFolderTree(folder);
    return folder;
}

std::wstring uninstallSetupFolder()
{
    return uninstallAppDataFolder() + L"setup\\";
}

// Gives each install path a subfolder of its own, named by installKey, and creates it.
std::wstring installDataFolder(const std::wstring& installPath)
{
    const std::wstring folder = uninstallAppDataFolder() + installKey(installPath) + L"\\";
    createFolderTree(folder);
    return folder;
}

// Both workers keep the bare pointer, so the observer has to outlive this object or be detached by
// setSilent.
QueloUninstallCore::QueloUninstallCore(UninstallObserver* observer)
    : cleaner_(std::make_unique<QueloFileCleaner>()), checker_(std::make_unique<QueloProcessChecker>())
{
    cleaner_->setObserver(observer);
    checker_->setObserver(observer);
}

QueloUninstallCore::~QueloUninstallCore()
{
    stopWorkers();
    checker_.reset();
    cleaner_.reset();
}

void QueloUninstallCore::stopWorkers()
{
    checker_->stop();
    cleaner_->stop();
}

void QueloUninstallCore::setPath(const std::wstring& path)
{
    UninstallWriteLog(L"QueloUninstallCore::setPath, path is %s", path.c_str());
    path_ = path;
    // Other code appends file names directly to this path, so "C:\Quelo" is stored as "C:\Quelo\".
    if (path_.empty() || path_.back() != L'\\') path_.push_back(L'\\');
}

// Silence cuts both workers off from the observer. Passing false later resets the flag but does
// not attach it again.
void QueloUninstallCore::setSilent(bool silent)
{
    silent_ = silent;
    if (silent) {
        checker_->setObserver(nullptr);
        cleaner_->setObserver(nullptr);
    }
}

void QueloUninstallCore::startCheck(bool inThread)
{
    // While a check is waiting, a further call just wakes it; its path stays as it was.
    if (checker_->alive()) {
        checker_->retry();
        return;
    }
    checker_->setPath(path_);
    checker_->startWork(inThread);
}

void QueloUninstallCore::startClean(bool inThread)
{
    cleaner_->setPath(path_);
    cleaner_->startWork(inThread);
}

std::wstring QueloUninstallCore::copyCommandLine(bool silent, const std::wstring& installPath)
{
    std::wstring folder = installPath;
    // By the usual Windows rules a backslash before the closing quote would escape it. The copy's
    // setPath puts it back, so "C:\Quelo\" is sent as -path "C:\Quelo".
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return std::wstring(silent ? L"-silencedelete" : L"-delete") + L" -path \"" + folder + L"\"";
}

void QueloUninstallCore::prepareUninstall()
{
    // The buffer is zeroed and one character longer than the size passed, so a cut-off path is
    // still terminated.
    wchar_t self[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);

    // A fresh name for each run, so the new copy does not collide with an earlier one that is
    // still in use.
    GUID guid{};
    ::CoCreateGuid(&guid);
    wchar_t guidText[64] = {};
    ::StringFromGUID2(guid, guidText, 64);

    // Earlier copies: whatever still runs (or is otherwise in use) stays, the rest goes.
    const std::wstring setup = uninstallSetupFolder();
    createFolderTree(setup);
    emptyFolder(setup);

    const std::wstring copyFolder = setup + guidText;
    createFolderTree(copyFolder);
    const std::wstring copy = copyFolder + L"\\uninstall.exe";
    if (!::CopyFileW(self, copy.c_str(), FALSE))
        UninstallWriteLog(L"QueloUninstallCore::prepareUninstall, copy file fail dest file is %s, last error is %d",
                          copy.c_str(), static_cast<int>(::GetLastError()));

    const std::wstring para = copyCommandLine(silent_, path_);
    UninstallWriteLog(L"para is %s", para.c_str());
    runExeFile(copy, para, false);
}

void QueloUninstallCore::removeRegistryEntries()
{
    {
        ScopedRegKey run;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_ALL_ACCESS,
                            run.receive()) == ERROR_SUCCESS)
            ::RegDeleteValueW(run.get(), L"Quelo");
    }
    // RegDeleteKey leaves a key that still has sub-keys.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\vornel\\quelo");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quelo5");
}

namespace {

std::wstring shellFolder(int csidl)
{
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) || !buf[0]) return {};
    return withTrailingBackslash(buf);
}

// The folder must end with a backslash, and a shortcut that is absent is no error.
void deleteShortcut(const std::wstring& folder, const wchar_t* name)
{
    ::DeleteFileW((folder + name + L".lnk").c_str());
}

} // namespace

// Goes from the desktop to the programs menu to the start menu. A folder that cannot be resolved
// ends the work there, leaving the later ones untouched.
void QueloUninstallCore::removeShortcuts()
{
    const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
    if (desktop.empty()) return;
    deleteShortcut(desktop, L"Quelo语音");
    deleteShortcut(desktop, L"Quelo語音");
    deleteShortcut(desktop, L"Quelo游戏大厅");
    if (fileExists(desktop + L"Pindo游戏.lnk")) deleteShortcut(desktop, L"Pindo游戏");

    const std::wstring programs = shellFolder(CSIDL_PROGRAMS);
    if (programs.empty()) return;
    // The shortcuts in this subfolder go first, because RemoveDirectory takes an empty folder
    // only.
    const std::wstring vornel = programs + L"Vornel\\";
    deleteShortcut(vornel, L"Quelo语音");
    deleteShortcut(vornel, L"Quelo語音");
    deleteShortcut(vornel, L"卸载Quelo语音");
    // Fails, and so keeps the folder, while other shortcuts are still in it: RemoveDirectoryW
    // takes only an empty folder, so no walk is needed.
    ::RemoveDirectoryW((programs + L"Vornel").c_str());

    const std::wstring startMenu = shellFolder(CSIDL_STARTMENU);
    if (startMenu.empty()) return;
    deleteShortcut(startMenu, L"Quelo语音");
    deleteShortcut(startMenu, L"Quelo語音");
}

} // namespace quelo
