// A program holding a top-most window that covers the whole primary screen, as a game does.
//   fullscreen_window.exe <status file>
// Writes "window=<handle>" to the status file once the window is shown, then runs its message
// loop until it is ended (or 120 s pass).
#include "testsupport/TestSupport.h"
#include <windows.h>
#include <string>

namespace {

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER || message == WM_CLOSE) {
        ::DestroyWindow(hwnd);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = L"QueloTestFullScreen";
    if (!::RegisterClassW(&wc)) return 3;
    const int w = ::GetSystemMetrics(SM_CXSCREEN);
    const int h = ::GetSystemMetrics(SM_CYSCREEN);
    HWND hwnd = ::CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"game", WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                                  instance, nullptr);
    if (!hwnd) return 4;
    ::ShowWindow(hwnd, SW_SHOW);
    ::UpdateWindow(hwnd);
    ::SetTimer(hwnd, 1, 120000, nullptr);
    quelo::test::writeFile(argv[1], "window=" + std::to_string(reinterpret_cast<UINT_PTR>(hwnd)) + "\n");
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}
