/*
 * Wraps CreateProcessW; both returned handles are closed at the end, which leaves a program that
 * outlasts the wait running.
 */
#include "RunExeFile.h"
#include "UninstallLog.h"
#include <windows.h>
#include <vector>

namespace quelo {

void runExeFile(const std::wstring& program, const std::wstring& commandLine, bool wait)
{
    // CreateProcessW may write into its command line, so it gets a writable copy; at most 4095
    // characters are taken, which keeps the last zero as terminator.
    std::vector<wchar_t> buffer(4096, L'\0');
    commandLine.copy(buffer.data(), buffer.size() - 1);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        UninstallWriteLog(L"runExeFile, CreateProcess return false, last error is %d.",
                          static_cast<int>(::GetLastError()));
        return;
    }
    if (wait && ::WaitForSingleObject(pi.hProcess, 10000) == WAIT_TIMEOUT)
        UninstallWriteLog(L"runExeFile, WaitForSingleObject timeout.");
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
}

} // namespace quelo
