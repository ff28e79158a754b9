// A stand-in of the running product: a process with the product's main window.
//   standin_product.exe [--ignore] [--timeout=<ms>] [--record=<file>]
// Opens the product-class window and ends with 0 when it gets message 33369, or, with
// --ignore, records the message and keeps running (until ended or the time-out, default
// 120000 ms; exit code 1 then). Records go to --record or to "<name>.record.txt" beside the
// program: start=<pid>, commandLine, window=<hwnd> once the window is open, message=33369
// for each quit message, timeout=1, windowEnd=<code>.
#include "ProductWindow.h"
#include "common/Handle.h"
#include "StandinFiles.h"
#include <shellapi.h>

using namespace quelo::standin;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    const std::wstring self = programPath();
    ProductWindowOptions options;
    options.recordPath = folderPart(self) + baseName(self) + L".record.txt";
    int argc = 0;
    const quelo::ScopedLocalMemory<wchar_t**> arguments(::CommandLineToArgvW(::GetCommandLineW(), &argc));
    wchar_t** argv = arguments.get();
    for (int i = 1; argv && i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--ignore")
            options.quitOnMessage = false;
        else if (a.rfind(L"--timeout=", 0) == 0)
            options.timeoutMs = wcstoul(a.c_str() + 10, nullptr, 10);
        else if (a.rfind(L"--record=", 0) == 0)
            options.recordPath = a.substr(9);
    }
    resetRecord(options.recordPath);
    appendRecord(options.recordPath, L"start", std::to_wstring(::GetCurrentProcessId()));
    appendRecord(options.recordPath, L"commandLine", ::GetCommandLineW());
    return runProductWindow(instance, options);
}
