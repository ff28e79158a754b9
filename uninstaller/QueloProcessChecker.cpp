/*
 * Finds the client by exact process name and full path, and repeats the search after each retry
 * until it is gone.
 */
#include "QueloProcessChecker.h"
#include "ProcessList.h"
#include "common/TextConvert.h"

namespace quelo {

bool QueloProcessChecker::clientRunning(const std::wstring& installPath)
{
    const std::wstring program = installPath + L"Quelo.exe";
    for (const auto& p : runningProcesses())
        if (p.exeName == L"Quelo.exe" && EqualsNoCaseAscii(p.program, program)) return true;
    return false;
}

DWORD QueloProcessChecker::run()
{
    if (!observer_) return 0;
    while (clientRunning(path_)) {
        // Cleared before the observer is told, so a retry that arrives during the callback is not
        // lost.
        retry_.store(false);
        observer_->onClientRunning();
        while (!retry_.load()) {
            if (stopRequested()) return 0;
            ::Sleep(10);
        }
    }
    observer_->onCheckPassed();
    return 0;
}

} // namespace quelo
