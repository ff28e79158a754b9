// Temporary: the shared link-safe folder walker's interface until it lands in common/.
// Delete this file and include "common/FolderTree.h" then.
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

DWORD removeTree(const std::wstring& path);
DWORD emptyFolder(const std::wstring& path);

} // namespace quelo
