// Path forms shared by the updater, the launcher and the uninstaller.
#pragma once
#include <string>

namespace quelo {

// The key form of a path: ASCII letters lowered, "/" turned into "\", doubled backslashes
// collapsed, backslashes at both ends removed. Two written forms of one folder share a key.
std::wstring normalizePath(const std::wstring& path);

// The parent of a folder path: drop one trailing backslash, then everything after the last
// backslash or colon (the separator stays). D:\Apps\Quelo\5.1\ gives D:\Apps\Quelo\ ;
// a path without a separator has an empty parent.
std::wstring parentFolder(const std::wstring& folder);

// The user's application-data folder (CSIDL_APPDATA), without a trailing backslash.
std::wstring appDataFolder();

// The updater's shared folder: appDataFolder() + "\vornel\quelo4.0\update\".
std::wstring updateFolder();

// The key of one installation: MD5 of the ANSI bytes of normalizePath(installRoot), 32
// lower-case hex digits. The updater and the uninstaller name their per-install folders by it.
std::wstring installKey(const std::wstring& installRoot);

// The per-installation data folder: updateFolder() + installKey(installRoot) + "\".
std::wstring updateDataFolder(const std::wstring& installRoot);

// The folder part of a file path, with its trailing backslash ("C:\a\b.exe" gives "C:\a\").
std::wstring folderOf(const std::wstring& filePath);

// Appends a backslash unless the text is empty or already ends with one. An empty folder stays
// empty (it never becomes "\", the root of the current drive): a caller that needs a full path
// refuses an empty folder itself.
std::wstring withTrailingBackslash(std::wstring path);

// The full path of the running program.
std::wstring modulePath();

// Creates a folder with all its missing parents; true when it exists afterwards.
bool createFolderTree(const std::wstring& folder);

bool folderExists(const std::wstring& path);
bool fileExists(const std::wstring& path);

} // namespace quelo
