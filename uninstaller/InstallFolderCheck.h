// Whether a folder named on the command line may be deleted wholesale as an install folder.
// The cleaner deletes "-path" with everything in it, so a folder that is a drive root, a
// system, profile or shell folder (or holds one), a link, or that shows no sign of this client
// being installed in it is refused. The path is first resolved as the system reads it and the
// folders are then compared by identity, so no other spelling of a refused folder passes.
#pragma once
#include <string>

namespace quelo {

enum class InstallFolderVerdict {
    Accepted,
    Missing,         // empty path, or no folder there
    Link,            // the folder itself is a junction or symbolic link
    DriveRoot,       // "C:\", "\\server\share\", a mounted volume's root or a drive letter's folder
    ProtectedFolder, // the Windows, system, profile or a shell folder, or one that holds such a folder
    NotInstallation, // neither "Quelo.exe" nor "Launcher.xml" nor a version folder with the main-frame module
    Unresolved,      // a relative path, or a device or volume path that names no drive letter or share
};

// Checks `folder`; on acceptance `resolved` (when given) receives the folder's resolved full
// path with a trailing backslash: the one path that was checked, and so the one to delete.
InstallFolderVerdict checkInstallFolder(const std::wstring& folder, std::wstring* resolved = nullptr);

// The full path the system opens for `folder`: "\\?\" and "\\.\" taken off a drive or share
// path ("\\?\UNC\server\share" becomes "\\server\share"), "/" read as "\", "." and ".."
// resolved, trailing dots and blanks of the last component dropped (GetFullPathNameW), and no
// trailing backslash except a drive root's own. "C:" alone is its drive's root. Empty for an
// empty or relative path and for a device or volume path of another kind.
std::wstring resolveFolderPath(const std::wstring& folder);

// A short English reason for the log.
const wchar_t* verdictText(InstallFolderVerdict verdict);

// True for a folder name made of decimal numbers joined by dots ("5.10.0.2").
bool isVersionFolderName(const std::wstring& name);

} // namespace quelo
