// Stand-in for common/FolderTree.h (same interface): link-safe removal of folder trees.
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

// Deletes a file, a link (as a link, its target untouched) or a folder with everything in it,
// never entering a reparse point. ERROR_SUCCESS when the path is gone afterwards (also when it
// never existed), otherwise the first Win32 error; it still deletes what it can.
DWORD removeTree(const std::wstring& path);
// The same for the contents of a folder, keeping the folder.
DWORD emptyFolder(const std::wstring& path);
bool isReparsePoint(const std::wstring& path);

} // namespace quelo
