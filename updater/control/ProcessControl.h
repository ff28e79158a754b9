// Finding, closing and ending the product's processes, and telling whether a full-screen
// program (typically a game) has the screen. The product runs from the install root and from
// version folders under the same program name, so processes are matched by their full
// program path, never by name alone.
#pragma once
#include <windows.h>
#include "common/InstallNames.h"
#include <string>

namespace quelo {

// The product's program in a folder, the class of its main window and the message that asks
// that window to quit (0x8259).
constexpr const wchar_t* kProductProgram = kQueloExe;
constexpr const wchar_t* kProductWindowClass = L"VORNEL SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";
constexpr UINT kProductQuitMessage = 33369;

// How long a process asked to quit may take before it is terminated.
constexpr DWORD kQuitWaitMs = 500;

// The id of a process whose program file name is `name` and whose first module is
// folder + name (a backslash between when the folder lacks one), case ignored; 0 when none.
// A process whose module list cannot be read never matches.
DWORD FindProcessByPath(const std::wstring& name, const std::wstring& folder);

// Ends every process running folder + name: posts `message` (both parameters 0) to its
// top-level window of class `windowClass` when it has one, waits up to 500 ms for it to end,
// then terminates it. A process that cannot be opened is left running.
void CloseProcessesByPath(const std::wstring& name, const std::wstring& folder, const std::wstring& windowClass,
                          UINT message);

// The first top-level window owned by process `pid` whose class name equals `windowClass`
// exactly; null when there is none.
HWND FindWindowOfProcess(DWORD pid, const std::wstring& windowClass);

// True when one window of another process than this one covers the primary screen: the
// windows under the four corners and the centre belong to one process, and that process is
// not the one owning the taskbar.
bool IsFullScreenAppRunning();

} // namespace quelo
