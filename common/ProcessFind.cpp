/*
 * Searches system snapshots for processes, first by file name and then by full path.
 * findProcessByProgram passes a callback to forEachProcessNamed, so a module list is read only for
 * processes whose name already matches.
 */
#include "ProcessFind.h"
#include "Handle.h"
#include "TextConvert.h"
#include <tlhelp32.h>

namespace quelo {

std::wstring programFileOfProcess(DWORD pid)
{
    ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snapshot) return {};
    MODULEENTRY32W module{};
    // The Toolhelp calls fail unless the structure size is set beforehand.
    module.dwSize = sizeof(module);
    if (!::Module32FirstW(snapshot.get(), &module)) return {};
    return module.szExePath;
}

void forEachProcessNamed(const std::wstring& name, const std::function<bool(DWORD pid)>& visit)
{
    ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (EqualsNoCaseAscii(entry.szExeFile, name) && !visit(entry.th32ProcessID)) return;
    }
}

DWORD findProcessByProgram(const std::wstring& programPath, DWORD except)
{
    const size_t slash = programPath.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? programPath : programPath.substr(slash + 1);
    if (name.empty()) return 0;
    DWORD result = 0;
    forEachProcessNamed(name, [&](DWORD pid) {
        // Returning true continues the search. An unreadable process gives an empty path, which
        // cannot equal programPath, known here to be non-empty.
        if (pid == except || !EqualsNoCaseAscii(programFileOfProcess(pid), programPath)) return true;
        result = pid;
        return false;
    });
    return result;
}

} // namespace quelo
