/*
 * Decides whether a folder may be deleted as a whole, by ruling out what must stay before looking
 * for signs of an installation. Paths are compared as keys made by normalizePath, so both sides of
 * a comparison have to go through it. The protected folders are resolved afresh for each check,
 * for the user the process runs as. Nothing is changed on disk here.
 */
#include "InstallFolderCheck.h"
#include "common/FolderTree.h"
#include "common/InstallNames.h"
#include "common/Path.h"
#include <windows.h>
#include <shlobj.h>
#include <vector>

namespace quelo {
namespace {

// Folders an uninstall must never take away, nor any folder that holds one of them.
const int kProtectedFolders[] = {
    CSIDL_DESKTOP,
    CSIDL_DESKTOPDIRECTORY,
    CSIDL_PERSONAL,
    CSIDL_MYMUSIC,
    CSIDL_MYPICTURES,
    CSIDL_MYVIDEO,
    CSIDL_FAVORITES,
    CSIDL_STARTUP,
    CSIDL_RECENT,
    CSIDL_SENDTO,
    CSIDL_STARTMENU,
    CSIDL_PROGRAMS,
    CSIDL_NETHOOD,
    CSIDL_PRINTHOOD,
    CSIDL_FONTS,
    CSIDL_TEMPLATES,
    CSIDL_APPDATA,
    CSIDL_LOCAL_APPDATA,
    CSIDL_INTERNET_CACHE,
    CSIDL_COOKIES,
    CSIDL_HISTORY,
    CSIDL_PROFILE,
    CSIDL_ADMINTOOLS,
    CSIDL_CDBURN_AREA,
    CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_PROGRAMS,
    CSIDL_COMMON_STARTUP,
    CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_COMMON_FAVORITES,
    CSIDL_COMMON_APPDATA,
    CSIDL_COMMON_TEMPLATES,
    CSIDL_COMMON_DOCUMENTS,
    CSIDL_COMMON_ADMINTOOLS,
    CSIDL_COMMON_MUSIC,
    CSIDL_COMMON_PICTURES,
    CSIDL_COMMON_VIDEO,
    CSIDL_WINDOWS,
    CSIDL_SYSTEM,
    CSIDL_SYSTEMX86,
    CSIDL_PROGRAM_FILES,
    CSIDL_PROGRAM_FILESX86,
    CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_RESOURCES,
};

// Resolves the table to keys and adds two places it lacks: the temporary folder and the parent of
// the user's profile.
std::vector<std::wstring> protectedKeys()
{
    std::vector<std::wstring> keys;
    for (int csidl : kProtectedFolders) {
        wchar_t buf[MAX_PATH] = {};
        // Success alone is not enough: the call can succeed with an empty buffer when the folder
        // does not exist.
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) && buf[0])
            keys.push_back(normalizePath(buf));
    }
    wchar_t buf[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, buf)) keys.push_back(normalizePath(buf));
    // The folder that holds the profiles ("C:\Users").
    wchar_t profile[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)) && profile[0]) {
        std::wstring parent = parentFolder(profile);
        if (!parent.empty()) keys.push_back(normalizePath(parent));
    }
    return keys;
}

// A folder without a usable key counts as a root, so checkInstallFolder refuses it.
bool isDriveRoot(const std::wstring& folder)
{
    const std::wstring key = normalizePath(folder);
    if (key.empty()) return true;
    // "c:" and the like.
    if (key.find(L'\\') == std::wstring::npos) return true;
    // "\\server\share": two components after the leading backslashes.
    if (folder.size() > 1 && (folder[0] == L'\\' || folder[0] == L'/') && (folder[1] == L'\\' || folder[1] == L'/')) {
        // The search cannot fail, since keys without a backslash returned above. A second
        // backslash means a folder below the share.
        size_t first = key.find(L'\\');
        if (key.find(L'\\', first + 1) == std::wstring::npos) return true;
    }
    // Windows names the mount point of the volume that holds the folder. If that is the folder
    // itself, it is a root, even for a volume mounted in an ordinary folder.
    wchar_t volume[MAX_PATH + 1] = {};
    if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1) && normalizePath(volume) == key) return true;
    return false;
}

// Looks at direct subfolders only and ends the walk at the first match.
bool hasVersionFolder(const std::wstring& folder)
{
    bool found = false;
    WalkOptions options;
    options.recursive = false;
    walkFolder(
        folder,
        [&](const FolderEntry& e) {
            if (e.isFolder() && isVersionFolderName(e.name)) {
                found = true;
                return WalkStep::Stop;
            }
            return WalkStep::Continue;
        },
        options);
    return found;
}

} // namespace

bool isVersionFolderName(const std::wstring& name)
{
    // Refusing a leading dot also keeps name[i - 1] below within the string.
    if (name.empty() || name.front() == L'.' || name.back() == L'.') return false;
    bool dot = false;
    for (size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (c == L'.') {
            if (name[i - 1] == L'.') return false;
            dot = true;
        } else if (c < L'0' || c > L'9') {
            return false;
        }
    }
    return dot;
}

// The refusals come before the search for client files, so a protected folder is refused even when
// Quelo.exe lies in it. The first test that matches gives the verdict.
InstallFolderVerdict checkInstallFolder(const std::wstring& folder)
{
    if (folder.empty() || !folderExists(folder)) return InstallFolderVerdict::Missing;
    if (isDriveRoot(folder)) return InstallFolderVerdict::DriveRoot;
    if (isReparsePoint(folder)) return InstallFolderVerdict::Link;
    const std::wstring key = normalizePath(folder);
    for (const auto& p : protectedKeys()) {
        if (p.empty()) continue;
        // The folder is protected itself, or holds a protected folder.
        if (p == key || (p.size() > key.size() && p.compare(0, key.size(), key) == 0 && p[key.size()] == L'\\'))
            return InstallFolderVerdict::ProtectedFolder;
    }
    const std::wstring f = withTrailingBackslash(folder);
    // One sign is enough, so a partly removed installation can still be cleaned.
    if (fileExists(f + kQueloExe) || fileExists(f + kLauncherXml) || hasVersionFolder(f))
        return InstallFolderVerdict::Accepted;
    return InstallFolderVerdict::NotInstallation;
}

const wchar_t* verdictText(InstallFolderVerdict verdict)
{
    switch (verdict) {
    case InstallFolderVerdict::Accepted:
        return L"an install folder";
    case InstallFolderVerdict::Missing:
        return L"no such folder";
    case InstallFolderVerdict::Link:
        return L"the folder is a link";
    case InstallFolderVerdict::DriveRoot:
        return L"the folder is a drive root";
    case InstallFolderVerdict::ProtectedFolder:
        return L"the folder is or holds a system, profile or shell folder";
    case InstallFolderVerdict::NotInstallation:
        return L"the folder holds no Quelo installation";
    }
    return L"";
}

} // namespace quelo
