// Whether a folder named on the command line may be deleted wholesale as an install folder.
// The cleaner deletes "-path" with everything in it, so a folder that is a drive root, a
// system, profile or shell folder (or holds one), a link, or that shows no sign of this client
// being installed in it is refused.
#pragma once
#include <string>

namespace quelo {

enum class InstallFolderVerdict {
    Accepted,
    Missing,         // empty path, or no folder there
    Link,            // the folder itself is a junction or symbolic link
    DriveRoot,       // "C:\", "\\server\share\" or a mounted volume's root
    ProtectedFolder, // the Windows, system, profile or a shell folder, or one that holds such a folder
    NotInstallation, // neither "Quelo.exe" nor "Launcher.xml" nor a version folder in it
};

InstallFolderVerdict checkInstallFolder(const std::wstring& folder);

// A short English reason for the log.
const wchar_t* verdictText(InstallFolderVerdict verdict);

// True for a folder name made of decimal numbers joined by dots ("5.10.0.2").
bool isVersionFolderName(const std::wstring& name);

} // namespace quelo
