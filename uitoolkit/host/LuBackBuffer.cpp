/*
 * Keeps a 32-bit off-screen bitmap selected into a memory DC, for drawing a window's content
 * before showing it. Call resize first; the finished pixels then go out through pushLayered or
 * copyTo, which both return false while there is no bitmap.
 */
#include "uitoolkit/host/LuBackBuffer.h"

LuBackBuffer::~LuBackBuffer()
{
    release();
}

void LuBackBuffer::release()
{
    if (dc_) {
        // A bitmap cannot be deleted while selected into a DC, so the DC's original one goes back
        // in first.
        if (old_) ::SelectObject(dc_, old_);
        ::DeleteDC(dc_);
    }
    if (bitmap_) ::DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    old_ = nullptr;
    bits_ = nullptr;
    w_ = h_ = 0;
}

bool LuBackBuffer::resize(int w, int h)
{
    if (w <= 0 || h <= 0) {
        release();
        return false;
    }
    // An unchanged size keeps the bitmap and its old pixels, so the caller must repaint or clear
    // them.
    if (bitmap_ && w == w_ && h == h_) return true;
    release();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h; // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return false;
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (!dc) {
        ::DeleteObject(bmp);
        return false;
    }
    // Members are set once both handles exist, so a failed allocation leaves the buffer empty.
    old_ = ::SelectObject(dc, bmp);
    dc_ = dc;
    bitmap_ = bmp;
    bits_ = static_cast<uint32_t*>(bits);
    w_ = w;
    h_ = h;
    ++allocations_;
    return true;
}

bool LuBackBuffer::pushLayered(HWND hwnd, POINT screenPos) const
{
    if (!bitmap_) return false;
    SIZE size{w_, h_};
    POINT origin{0, 0};
    // Per-pixel alpha at full overall opacity; Windows expects the colour channels to be
    // premultiplied by alpha.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = ::GetDC(nullptr);
    const BOOL ok = ::UpdateLayeredWindow(hwnd, screen, &screenPos, &size, dc_, &origin, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(nullptr, screen);
    return ok != FALSE;
}

bool LuBackBuffer::copyTo(HDC target) const
{
    return bitmap_ && ::BitBlt(target, 0, 0, w_, h_, dc_, 0, 0, SRCCOPY) != FALSE;
}
