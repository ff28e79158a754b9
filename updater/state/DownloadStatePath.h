// The folder name a download installs into, as the download state file records it.
#pragma once
#include <string>

namespace quelo {

// Reads the Path attribute of the "version" root of `stateFile`. True when the file has a
// "version" root (Path may still be empty); false, with `path` empty, otherwise.
bool ReadInstallPath(const std::wstring& stateFile, std::wstring& path);

} // namespace quelo
