// Stand-in for common/PlainName.h (same interface).
#pragma once
#include <string>

namespace quelo {

// True only for one plain file or folder name: not empty, not "." or "..", no "\" "/" ":" or
// other character invalid in names, no trailing dot or space, not a reserved device name (with
// or without an extension, any case).
bool isPlainName(const std::wstring& name);

} // namespace quelo
