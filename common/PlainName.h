// Names that come from outside (a version file, a package, a state file) and become one part of
// a path: they must name one file or folder and nothing else.
#pragma once
#include <string>

namespace quelo {

// True only for one plain file or folder name: not empty, not "." or "..", no "\", "/", ":"
// or other character invalid in names (< > " | ? * and control characters), no trailing dot
// or space, and not a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM and LPT
// with a superscript 1, 2 or 3, CONIN$, CONOUT$), in any case, with or without an extension.
bool isPlainName(const std::wstring& name);

// True for a reserved device name of that list (the part before the first dot, trailing spaces
// dropped), which the system opens as a device in every folder.
bool isReservedDeviceName(const std::wstring& name);

} // namespace quelo
