// Uninstall: removes the Quelo client from one install folder.
#include "QueloUninstallControl.h"
#include "UninstallLog.h"
#include "common/Handle.h"
#include "common/LogHook.h"
#include "uitoolkit/host/LuApplication.h"
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    using namespace quelo;
    uninstallLog().setFileName(L"unistV2.log");
    setLogWriter(&UninstallWriteLog);
    UninstallWriteLog(L"\r\n\r\nUninstall start, command line is %s", commandLine ? commandLine : L"");
    const ScopedComInit com(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));

    int result = 0;
    {
        auto app = std::make_unique<LuApplication>();
        {
            QueloUninstallControl control(::GetCommandLineW(), std::make_unique<QueloUninstallUi>());
            control.uninstall();
            result = app->exec();
            // The silent runs are over before the loop starts; their code is their own.
            if (control.exitCode() >= 0) result = control.exitCode();
        }
        app.reset();
    }
    return result;
}
