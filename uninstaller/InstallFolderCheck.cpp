#include "InstallFolderCheck.h"
#include "common/FileIdentity.h"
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

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "X:" followed by nothing or a separator.
bool startsWithDrive(const std::wstring& p)
{
    return p.size() >= 2 && isDriveLetter(p[0]) && p[1] == L':' && (p.size() == 2 || isSeparator(p[2]));
}

bool isDriveRootText(const std::wstring& p)
{
    return p.size() == 3 && startsWithDrive(p);
}

// "\\server\share" with nothing after it.
bool isShareRootText(const std::wstring& p)
{
    if (p.size() < 5 || !isSeparator(p[0]) || !isSeparator(p[1])) return false;
    const size_t server = p.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos || server == 2) return false;
    return p.find_first_of(L"\\/", server + 1) == std::wstring::npos && server + 1 < p.size();
}

// The parent of a resolved full path; empty at a drive or share root.
std::wstring parentOfResolved(const std::wstring& p)
{
    if (isDriveRootText(p) || isShareRootText(p)) return {};
    const size_t cut = p.find_last_of(L'\\');
    if (cut == std::wstring::npos) return {};
    std::wstring parent = p.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':') parent.push_back(L'\\');
    if (!isDriveRootText(parent) && !isShareRootText(parent) && parent.find(L'\\', 2) == std::wstring::npos) return {};
    return parent;
}

std::wstring fullPathOf(const std::wstring& path)
{
    const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return {};
    std::wstring out(need, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), need, &out[0], nullptr);
    if (got == 0 || got >= need) return {};
    out.resize(got);
    return out;
}

// Every identity an uninstall must not delete: the protected folders and each of their parents.
std::vector<FileIdentity> protectedIdentities()
{
    std::vector<std::wstring> folders;
    for (int csidl : kProtectedFolders) {
        wchar_t buf[MAX_PATH] = {};
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) && buf[0])
            folders.push_back(buf);
    }
    wchar_t temp[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, temp)) folders.push_back(temp);
    // The folder that holds the profiles ("C:\Users") is a parent of the profile, below.
    std::vector<FileIdentity> out;
    for (const auto& f : folders) {
        for (std::wstring p = resolveFolderPath(f); !p.empty(); p = parentOfResolved(p)) {
            FileIdentity id;
            if (pathIdentity(p, id)) out.push_back(id);
        }
    }
    return out;
}

// The roots of the drive letters that name fixed, remote or RAM drives. A removable or
// CD drive is left out: looking at an empty one can stall.
std::vector<FileIdentity> driveRootIdentities()
{
    std::vector<FileIdentity> out;
    const UINT oldMode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const DWORD drives = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(drives & (1u << i))) continue;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        const UINT type = ::GetDriveTypeW(root);
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_NO_ROOT_DIR) continue;
        FileIdentity id;
        if (pathIdentity(root, id)) out.push_back(id);
    }
    ::SetErrorMode(oldMode);
    return out;
}

bool matchesAny(const FileIdentity& id, const std::vector<FileIdentity>& list)
{
    for (const auto& o : list)
        if (o.maySame(id)) return true;
    return false;
}

bool isPlainFile(const std::wstring& path)
{
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A version folder as the install lays it out: a real folder with the main-frame module in it.
bool hasVersionFolder(const std::wstring& folder)
{
    bool found = false;
    WalkOptions options;
    options.recursive = false;
    walkFolder(
        folder,
        [&](const FolderEntry& e) {
            if (e.isFolder() && isVersionFolderName(e.name) &&
                isPlainFile(withTrailingBackslash(e.path) + kMainFrameModule)) {
                found = true;
                return WalkStep::Stop;
            }
            return WalkStep::Continue;
        },
        options);
    return found;
}

} // namespace

std::wstring resolveFolderPath(const std::wstring& folder)
{
    if (folder.empty()) return {};
    std::wstring p = folder;
    // "\\?\" and "\\.\" (either slash) before a drive or "UNC\": the same folder as the plain
    // path, which the system then normalises like any other.
    if (p.size() >= 4 && isSeparator(p[0]) && isSeparator(p[1]) && (p[2] == L'?' || p[2] == L'.') &&
        isSeparator(p[3])) {
        std::wstring rest = p.substr(4);
        if (startsWithDrive(rest)) {
            p = rest;
        } else if (rest.size() >= 4 && (rest[0] == L'U' || rest[0] == L'u') && (rest[1] == L'N' || rest[1] == L'n') &&
                   (rest[2] == L'C' || rest[2] == L'c') && isSeparator(rest[3])) {
            p = L"\\\\" + rest.substr(4);
        } else {
            return {}; // a volume, a device or the global root: not a folder this tool deletes
        }
    }
    // Only a full path names one folder whatever the current folder is: "C:" alone is taken as
    // its drive's root, a relative or drive-relative path ("C:x", "\\x") is not resolved.
    if (p.size() == 2 && startsWithDrive(p)) return p + L"\\";
    if (!startsWithDrive(p) && !(p.size() > 2 && isSeparator(p[0]) && isSeparator(p[1]))) return {};
    // Resolve until the text stands still: a trailing separator keeps GetFullPathNameW from
    // dropping the last component's trailing dots and blanks, so the separators go first.
    for (int round = 0; round < 8; ++round) {
        while (p.size() > 1 && isSeparator(p.back()) && !isDriveRootText(p)) p.pop_back();
        std::wstring full = fullPathOf(p);
        if (full.empty()) return {};
        while (full.size() > 1 && isSeparator(full.back()) && !isDriveRootText(full)) full.pop_back();
        if (full == p) break;
        p = full;
    }
    // What the system resolved must be a drive or a share path, never a device.
    if (startsWithDrive(p)) {
        if (p.size() == 2) p.push_back(L'\\');
        return p;
    }
    if (p.size() >= 5 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'?' && p[2] != L'.') return p;
    return {};
}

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

InstallFolderVerdict checkInstallFolder(const std::wstring& folder, std::wstring* resolved)
{
    if (folder.empty()) return InstallFolderVerdict::Missing;
    const std::wstring path = resolveFolderPath(folder);
    if (path.empty()) return InstallFolderVerdict::Unresolved;
    if (!folderExists(path)) return InstallFolderVerdict::Missing;
    if (isDriveRootText(path) || isShareRootText(path)) return InstallFolderVerdict::DriveRoot;
    wchar_t volume[MAX_PATH + 1] = {};
    if (::GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) && normalizePath(volume) == normalizePath(path))
        return InstallFolderVerdict::DriveRoot;
    if (isReparsePoint(path)) return InstallFolderVerdict::Link;

    // By identity: another drive letter, a share, a short name or a link on the way all lead
    // to the same folder. A folder that cannot be opened cannot be told apart, so it is refused.
    FileIdentity id;
    if (!pathIdentity(path, id)) return InstallFolderVerdict::Missing;
    if (matchesAny(id, driveRootIdentities())) return InstallFolderVerdict::DriveRoot;
    if (matchesAny(id, protectedIdentities())) return InstallFolderVerdict::ProtectedFolder;

    const std::wstring f = withTrailingBackslash(path);
    if (!isPlainFile(f + kQueloExe) && !isPlainFile(f + kLauncherXml) && !hasVersionFolder(f))
        return InstallFolderVerdict::NotInstallation;
    if (resolved) *resolved = f;
    return InstallFolderVerdict::Accepted;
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
    case InstallFolderVerdict::Unresolved:
        return L"the path is relative or names no drive or share folder";
    }
    return L"";
}

} // namespace quelo
