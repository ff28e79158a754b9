// Folder links for tests, made and removed from the host side: Wine's CreateSymbolicLinkW
// makes nothing, and no Win32 call removes a host link to a folder as a link.
#pragma once
#include <string>

namespace quelo::test {

// Makes a symbolic link at `link` (a Windows path whose parent folder exists) to the folder
// `target`, and waits until the program sees it. False when it did not appear.
bool makeHostFolderLink(const std::wstring& link, const std::wstring& target);

// Removes the link at `link` (not what it points at) and waits until it is gone. True also
// when `link` is not a link.
bool removeHostLink(const std::wstring& link);

// True when the path exists and is a link.
bool isFolderLink(const std::wstring& path);

} // namespace quelo::test
