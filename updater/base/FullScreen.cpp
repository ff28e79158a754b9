/*
 * Samples five points of the primary screen and compares the processes owning the windows there,
 * giving up at the first difference.
 */
#include "FullScreen.h"

namespace quelo {

namespace {

DWORD ownerOfWindowAt(int x, int y)
{
    DWORD pid = 0;
    HWND window = ::WindowFromPoint(POINT{x, y});
    if (window) ::GetWindowThreadProcessId(window, &pid);
    return pid;
}

} // namespace

bool IsFullScreenAppRunning()
{
    const int w = ::GetSystemMetrics(SM_CXSCREEN);
    const int h = ::GetSystemMetrics(SM_CYSCREEN);
    // The points lie just inside the edges: on a 1920 by 1080 screen the corners used are (1, 1),
    // (1919, 1), (1, 1079) and (1919, 1079).
    const POINT points[5] = {{1, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}, {1, 1}, {w - 1, 1}};
    const DWORD first = ownerOfWindowAt(points[0].x, points[0].y);
    for (int i = 1; i < 5; ++i) {
        if (ownerOfWindowAt(points[i].x, points[i].y) != first) return false;
    }
    DWORD taskbarOwner = 0;
    if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) ::GetWindowThreadProcessId(taskbar, &taskbarOwner);
    if (first == taskbarOwner) return false;
    return first != ::GetCurrentProcessId();
}

} // namespace quelo
