/*
 * Walks one process snapshot twice, first for this process's entry and its parent ID, then for the
 * parent's entry, and opens the parent only when its program name matches.
 */
#include "ParentProduct.h"
#include "common/Handle.h"
#include "common/InstallNames.h"
#include <tlhelp32.h>

namespace quelo {

HANDLE openParentProduct()
{
    ScopedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return nullptr;
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    if (parent == 0) return nullptr;
    // Process32FirstW needs dwSize set to the structure's size.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID != parent) continue;
        // A process ID can be reused after its owner ends, so the name is checked before opening.
        if (::lstrcmpiW(entry.szExeFile, kQueloExe) != 0) return nullptr;
        return ::OpenProcess(SYNCHRONIZE, FALSE, parent);
    }
    return nullptr;
}

} // namespace quelo
