// Tells whether its parent process is the product:
//   parent_probe.exe            exit 0 when openParentProduct finds the parent, 1 when not
//   parent_probe.exe spawn <p>  starts <p> as a child and exits with the child's exit code
#include "updater/dialogs/ParentProduct.h"
#include "common/Handle.h"
#include <windows.h>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && std::wstring(argv[1]) == L"spawn") {
        std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        quelo::ScopedProcessInfo pi;
        if (!::CreateProcessW(argv[2], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                              pi.receive()))
            return 3;
        ::WaitForSingleObject(pi.get().hProcess, 30000);
        DWORD code = 4;
        ::GetExitCodeProcess(pi.get().hProcess, &code);
        return static_cast<int>(code);
    }
    const quelo::ScopedHandle parent(quelo::openParentProduct());
    if (!parent) return 1;
    // The handle must be one the dialogs can wait on.
    const DWORD state = ::WaitForSingleObject(parent.get(), 0);
    return state == WAIT_TIMEOUT ? 0 : 2;
}
