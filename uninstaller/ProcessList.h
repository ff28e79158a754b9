// The running processes as the uninstaller looks at them: name and program file.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace quelo {

struct RunningProcess {
    DWORD pid = 0;
    std::wstring exeName; // as the process snapshot names it
    std::wstring program; // full path of the first module; empty when it cannot be read
};

std::vector<RunningProcess> runningProcesses();

} // namespace quelo
