// Renaming a file in place, as the updater sets files aside: the shell's rename without any
// user interface first, a plain move when that fails.
#pragma once
#include <string>

namespace quelo {

// True when `from` now has the name `to`.
bool renameFileQuietly(const std::wstring& from, const std::wstring& to);

} // namespace quelo
