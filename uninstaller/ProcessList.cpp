/*
 * Lists the processes from one system snapshot and takes a further module snapshot of each to find
 * its program file.
 */
#include "ProcessList.h"
#include "common/Handle.h"
#include <tlhelp32.h>

namespace quelo {
namespace {

std::wstring firstModulePath(DWORD pid)
{
    ScopedHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snap) return {};
    MODULEENTRY32W me{};
    // Windows requires the size to be set first; Module32First fails without it.
    me.dwSize = sizeof(me);
    if (!::Module32FirstW(snap.get(), &me)) return {};
    return me.szExePath;
}

} // namespace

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
        // Process id 0 would mean the calling process to the module snapshot and yield this
        // program's own path.
        if (p.pid != 0) p.program = firstModulePath(p.pid);
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace quelo
