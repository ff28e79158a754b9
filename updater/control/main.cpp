// quelolauncher: the updater program. No main window: all work happens in DoUpdate.
#include <windows.h>
#include <commctrl.h>
#include <imm.h>
#include <objbase.h>
#include "common/Handle.h"
#include "common/LogHook.h"
#include "updater/control/CUpdateCtrl.h"
#include "updater/base/UpdateLog.h"

namespace {

// The argument text: the command line without the program name, as a framework hands it over.
std::wstring argumentText()
{
    const wchar_t* p = ::GetCommandLineW();
    if (!p) return {};
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    // The shared helpers (folder removal, file replacement) log into the update log too.
    quelo::setLogWriter(&quelo::WriteLog);
    INITCOMMONCONTROLSEX icc{sizeof(icc), 0xFF};
    ::InitCommonControlsEx(&icc);
    ::ImmDisableIME(0);
    const quelo::ScopedComInit com(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        quelo::CUpdateCtrl ctrl;
        ctrl.DoUpdate(instance, argumentText());
    }
    return 0;
}
