/*
 * Tests corners before sides, because a corner point lies in two bands at once.
 */
#include "uitoolkit/host/LuHitTest.h"

int luFrameHitTest(int w, int h, int x, int y, bool resizeBorder, bool dragArea)
{
    if (resizeBorder && x >= 0 && y >= 0 && x < w && y < h) {
        // In a window 640 wide, x from 0 to 3 is left and from 636 to 639 is right.
        const bool left = x < kLuResizeBand, right = x >= w - kLuResizeBand;
        const bool top = y < kLuResizeBand, bottom = y >= h - kLuResizeBand;
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    return dragArea ? HTCAPTION : HTCLIENT;
}
