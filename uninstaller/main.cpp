// Uninstall: removes the Quelo client from one install folder.
#include "QueloUninstallControl.h"
#include "UninstallLog.h"
#include "common/LogHook.h"
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    using namespace quelo;
    uninstallLog().setFileName(L"unistV2.log");
    setLogWriter(&UninstallWriteLog);
    UninstallWriteLog(L"\r\n\r\nUninstall start, command line is %s", commandLine ? commandLine : L"");
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    int result = 0;
    {
        QueloUninstallControl control(::GetCommandLineW(), std::make_unique<QueloUninstallUi>());
        control.uninstall();
        MSG msg;
        BOOL got;
        while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
            if (got == -1) break;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        result = static_cast<int>(msg.wParam);
    }
    ::CoUninitialize();
    return result;
}
