// The product's main window as the stand-in client shows it: a top-level window of the
// product's class that either ends its message loop on the quit message or ignores it.
#pragma once
#include <windows.h>
#include <string>

namespace quelo::standin {

constexpr const wchar_t* kProductWindowClass = L"VORNEL SPEAK MAIN FRAME | 4D1BB563-E5FC-4771-AD17-6442A4147044";
constexpr UINT kProductQuitMessage = 33369;

struct ProductWindowOptions {
    bool quitOnMessage = true; // false: the quit message is recorded and ignored
    DWORD timeoutMs = 120000;  // the loop ends by itself after this long (0: never)
    std::wstring recordPath;   // lines "window=<hwnd>", "message=33369", "timeout=1", "windowEnd=..."
};

// Registers the class (once per module), opens the window, runs the message loop.
// Returns 0 when the loop ended on the quit message, 1 on the time-out, 2 when the window
// could not be opened.
int runProductWindow(HINSTANCE instance, const ProductWindowOptions& options);

} // namespace quelo::standin
