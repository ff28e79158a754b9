// Finding processes by their program file. The product runs from the install root and from
// version folders under one program name, so a process is matched by its full program path,
// never by its name alone.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

namespace quelo {

// The full path of the program file of process `pid` (its first module); empty when its
// module list cannot be read (no access, or the process has ended).
std::wstring programFileOfProcess(DWORD pid);

// Calls `visit` with the id of each process whose program file name is `name` (ASCII case
// ignored), until it returns false.
void forEachProcessNamed(const std::wstring& name, const std::function<bool(DWORD pid)>& visit);

// The id of a process other than `except` whose program file is `programPath` (ASCII case
// ignored); 0 when there is none. A process that cannot be looked into never matches.
DWORD findProcessByProgram(const std::wstring& programPath, DWORD except = 0);

} // namespace quelo
