#include "RunExeFile.h"
#include "UninstallLog.h"
#include "common/Handle.h"
#include <windows.h>
#include <vector>

namespace quelo {

void runExeFile(const std::wstring& program, const std::wstring& commandLine, bool wait)
{
    std::vector<wchar_t> buffer(4096, L'\0');
    commandLine.copy(buffer.data(), buffer.size() - 1);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    ScopedProcessInfo pi;
    if (!::CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          pi.receive())) {
        UninstallWriteLog(L"runExeFile, CreateProcess return false, last error is %d.",
                          static_cast<int>(::GetLastError()));
        return;
    }
    if (wait && ::WaitForSingleObject(pi.get().hProcess, 10000) == WAIT_TIMEOUT)
        UninstallWriteLog(L"runExeFile, WaitForSingleObject timeout.");
}

} // namespace quelo
