/*
 * Walks a snapshot of the running processes and picks those whose program file name matches and
 * whose first module lies at folder + name. FindProcessByPath stops at the first hit, while
 * CloseProcessesByPath goes on through all of them. Closing runs in a fixed order for each
 * process: find its window, post the message, wait, terminate. The full-screen check stands apart
 * and asks which process owns the windows at five points of the primary screen. No state is kept
 * between calls.
 */
#include "ProcessControl.h"
#include "common/Path.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"
#include <tlhelp32.h>

namespace quelo {
namespace {

std::wstring programPath(const std::wstring& name, const std::wstring& folder)
{
    return withTrailingBackslash(folder) + name;
}

std::wstring trimmed(const std::wstring& s)
{
    const wchar_t* blanks = L" \t\r\n\v\f";
    const size_t b = s.find_first_not_of(blanks);
    // Text made of blanks alone ends here. Otherwise the cut runs from the first to the last
    // non-blank: a blank, "ab" and a line feed give b = 1, last = 2 and a length of 2.
    if (b == std::wstring::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The full path of the process's first module; empty when its module list cannot be read.
std::wstring firstModulePath(DWORD pid)
{
    ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snapshot) return {};
    MODULEENTRY32W module{};
    // Module32FirstW refuses a structure whose dwSize is not set.
    module.dwSize = sizeof(module);
    if (!::Module32FirstW(snapshot.get(), &module)) return {};
    return module.szExePath;
}

// Calls `visit` for each process whose program file name equals `name` (case ignored) until
// it returns false.
template <typename F>
void forEachProcessNamed(const std::wstring& name, F visit)
{
    ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // The cheap name test comes first, so `visit` and the module snapshot it takes run just
        // for processes with the right name.
        if (EqualsNoCaseAscii(entry.szExeFile, name) && !visit(entry.th32ProcessID)) return;
    }
}

struct WindowSearch {
    DWORD pid;
    const std::wstring* windowClass;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid) return TRUE;
    wchar_t className[260] = {};
    ::GetClassNameW(window, className, 260);
    if (*search->windowClass != className) return TRUE;
    search->found = window;
    return FALSE;
}

DWORD ownerOfWindowAt(int x, int y)
{
    DWORD pid = 0;
    HWND window = ::WindowFromPoint(POINT{x, y});
    if (window) ::GetWindowThreadProcessId(window, &pid);
    return pid;
}

} // namespace

DWORD FindProcessByPath(const std::wstring& name, const std::wstring& folder)
{
    const std::wstring path = programPath(name, folder);
    DWORD result = 0;
    forEachProcessNamed(name, [&](DWORD pid) {
        if (!EqualsNoCaseAscii(firstModulePath(pid), path)) return true;
        result = pid;
        return false;
    });
    return result;
}

void CloseProcessesByPath(const std::wstring& name, const std::wstring& folder, const std::wstring& windowClass,
                          UINT message)
{
    const std::wstring path = trimmed(programPath(name, folder));
    forEachProcessNamed(name, [&](DWORD pid) {
        if (!EqualsNoCaseAscii(trimmed(firstModulePath(pid)), path)) return true;
        if (HWND window = FindWindowOfProcess(pid, windowClass)) {
            ::PostMessageW(window, message, 0, 0);
            WriteLog(L"Post msg %d to %d for quit.\n", static_cast<int>(message),
                     static_cast<int>(reinterpret_cast<INT_PTR>(window)));
        }
        ScopedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
        // Processes are handled one after another, so three that ignore the message take about 1.5
        // seconds. TerminateProcess runs whatever the wait returned; on a process that has already
        // ended it merely fails.
        if (process) {
            ::WaitForSingleObject(process.get(), kQuitWaitMs);
            ::TerminateProcess(process.get(), 0);
        }
        return true;
    });
}

HWND FindWindowOfProcess(DWORD pid, const std::wstring& windowClass)
{
    WindowSearch search{pid, &windowClass, nullptr};
    ::EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsFullScreenAppRunning()
{
    const int w = ::GetSystemMetrics(SM_CXSCREEN);
    const int h = ::GetSystemMetrics(SM_CYSCREEN);
    // For 1920 x 1080 the points are (1, 1079), (1919, 1079), (960, 540), (1, 1) and (1919, 1).
    const POINT points[5] = {{1, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}, {1, 1}, {w - 1, 1}};
    const DWORD first = ownerOfWindowAt(points[0].x, points[0].y);
    for (int i = 1; i < 5; ++i) {
        if (ownerOfWindowAt(points[i].x, points[i].y) != first) return false;
    }
    // On a bare desktop the shell owns the windows at the points and the taskbar too, which the
    // comparison below rules out.
    DWORD taskbarOwner = 0;
    if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) ::GetWindowThreadProcessId(taskbar, &taskbarOwner);
    if (first == taskbarOwner) return false;
    return first != ::GetCurrentProcessId();
}

} // namespace quelo
