#include "QueloProcessChecker.h"
#include "ProcessList.h"
#include "common/InstallNames.h"
#include "common/TextConvert.h"

namespace quelo {

bool QueloProcessChecker::clientRunning(const std::wstring& installPath)
{
    // The program name is compared exactly: a "quelo.exe" in the folder is not the client.
    const std::wstring program = installPath + kQueloExe;
    for (const auto& p : runningProcesses())
        if (p.exeName == kQueloExe && EqualsNoCaseAscii(p.program, program)) return true;
    return false;
}

DWORD QueloProcessChecker::run()
{
    if (!observer_) return 0;
    while (clientRunning(path_)) {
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
