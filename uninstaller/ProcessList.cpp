#include "ProcessList.h"
#include "common/Handle.h"
#include "common/ProcessFind.h"
#include <tlhelp32.h>

namespace quelo {

std::vector<RunningProcess> runningProcesses()
{
    std::vector<RunningProcess> out;
    ScopedHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe)) {
        RunningProcess p;
        p.pid = pe.th32ProcessID;
        p.exeName = pe.szExeFile;
        if (p.pid != 0) p.program = programFileOfProcess(p.pid);
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace quelo
