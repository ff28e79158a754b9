/*
 * Shows a window of the product's class and runs its message loop until the quit message, the
 * time-out or the window's destruction ends it. The window procedure and runProductWindow share a
 * WindowState: the procedure sets the result and posts WM_QUIT, and the function returns that
 * result after the loop. Each event is appended to the record file as it happens.
 */
#include "ProductWindow.h"
#include "StandinFiles.h"

namespace quelo::standin {
namespace {

constexpr UINT_PTR kTimeoutTimer = 1;

// Lives on runProductWindow's stack and is reached through the window's user data, so it must
// outlast the message loop.
struct WindowState {
    const ProductWindowOptions* options = nullptr;
    // Starts as 1, so a window closed in some other way than by the quit message also ends with 1.
    int result = 1;
};

LRESULT CALLBACK productWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_NCCREATE has stored the pointer; a top-level window gets messages before that,
    // hence the state checks below.
    auto* state = reinterpret_cast<WindowState*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    } else if (state && message == kProductQuitMessage) {
        appendRecord(state->options->recordPath, L"message", std::to_wstring(kProductQuitMessage));
        if (state->options->quitOnMessage) {
            // Leave the loop at once; the window goes with the process. (Destroying a shown
            // window first takes Wine about two seconds without a window manager.)
            state->result = 0;
            ::PostQuitMessage(0);
        }
        return 0;
    } else if (state && message == WM_TIMER && wParam == kTimeoutTimer) {
        // Destroying the window brings WM_DESTROY, which posts the WM_QUIT that ends the loop.
        appendRecord(state->options->recordPath, L"timeout", L"1");
        state->result = 1;
        ::DestroyWindow(hwnd);
        return 0;
    } else if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int runProductWindow(HINSTANCE instance, const ProductWindowOptions& options)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = productWindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kProductWindowClass;
    WNDCLASSW existing{};
    // A second call in the same module finds the class already registered, and registering it
    // again would fail.
    if (!::GetClassInfoW(instance, kProductWindowClass, &existing) && !::RegisterClassW(&wc)) {
        appendRecord(options.recordPath, L"windowError", std::to_wstring(::GetLastError()));
        return 2;
    }
    WindowState state;
    state.options = &options;
    HWND hwnd = ::CreateWindowExW(0, kProductWindowClass, L"Quelo", WS_OVERLAPPEDWINDOW, 10, 10, 240, 120, nullptr,
                                  nullptr, instance, &state);
    if (!hwnd) {
        appendRecord(options.recordPath, L"windowError", std::to_wstring(::GetLastError()));
        return 2;
    }
    ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    if (options.timeoutMs) ::SetTimer(hwnd, kTimeoutTimer, options.timeoutMs, nullptr);
    appendRecord(options.recordPath, L"window", std::to_wstring(reinterpret_cast<UINT_PTR>(hwnd)));
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    appendRecord(options.recordPath, L"windowEnd", std::to_wstring(state.result));
    return state.result;
}

} // namespace quelo::standin
