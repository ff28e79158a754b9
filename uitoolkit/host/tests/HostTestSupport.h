// Plain native windows and message pumping for host tests.
#pragma once
#include "common/Handle.h"
#include <windows.h>

namespace hosttest {

inline LRESULT CALLBACK plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return ::DefWindowProcW(h, m, w, l);
}

// A popup window of a private class (layered when asked), shown without activation.
inline HWND makeWindow(int x, int y, int w, int h, bool layered)
{
    static const wchar_t kClass[] = L"LuHostTestPlain";
    WNDCLASSW wc{};
    wc.lpfnWndProc = &plainProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    ::RegisterClassW(&wc); // fails harmlessly when registered already
    return ::CreateWindowExW(layered ? WS_EX_LAYERED : 0, kClass, L"test", WS_POPUP, x, y, w, h, nullptr, nullptr,
                             wc.hInstance, nullptr);
}

template <class F>
bool pumpUntil(F done, DWORD ms)
{
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!done()) {
        if (::GetTickCount64() > end) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

inline void pumpFor(DWORD ms)
{
    pumpUntil([] { return false; }, ms);
}

// A pixel of the screen as 0xRRGGBB.
inline unsigned screenPixel(int x, int y)
{
    COLORREF c = 0;
    {
        const quelo::ScopedWindowDC s = quelo::windowDC(nullptr);
        c = ::GetPixel(s.get().dc, x, y);
    }
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

} // namespace hosttest
