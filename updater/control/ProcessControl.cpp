#include "ProcessControl.h"
#include "common/Path.h"
#include "common/Handle.h"
#include "common/ProcessFind.h"
#include "common/TextConvert.h"
#include "updater/base/UpdateLog.h"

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
    if (b == std::wstring::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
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

} // namespace

DWORD FindProcessByPath(const std::wstring& name, const std::wstring& folder)
{
    return findProcessByProgram(programPath(name, folder));
}

void CloseProcessesByPath(const std::wstring& name, const std::wstring& folder, const std::wstring& windowClass,
                          UINT message)
{
    const std::wstring path = trimmed(programPath(name, folder));
    forEachProcessNamed(name, [&](DWORD pid) {
        if (!EqualsNoCaseAscii(trimmed(programFileOfProcess(pid)), path)) return true;
        if (HWND window = FindWindowOfProcess(pid, windowClass)) {
            ::PostMessageW(window, message, 0, 0);
            WriteLog(L"Post msg %d to %d for quit.\n", static_cast<int>(message),
                     static_cast<int>(reinterpret_cast<INT_PTR>(window)));
        }
        ScopedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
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

} // namespace quelo
