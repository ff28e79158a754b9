#include "uitoolkit/host/LuBackBuffer.h"

LuBackBuffer::~LuBackBuffer()
{
    release();
}

void LuBackBuffer::release()
{
    selected_.reset();
    dc_.reset();
    bitmap_.reset();
    bits_ = nullptr;
    w_ = h_ = 0;
}

bool LuBackBuffer::resize(int w, int h)
{
    if (w <= 0 || h <= 0) {
        release();
        return false;
    }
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
    quelo::ScopedBitmap bmp(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bmp) return false;
    quelo::ScopedMemoryDC dc(::CreateCompatibleDC(nullptr));
    if (!dc) return false;
    selected_ = quelo::selectInto(dc.get(), bmp.get());
    dc_ = std::move(dc);
    bitmap_ = std::move(bmp);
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
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const quelo::ScopedWindowDC screen = quelo::windowDC(nullptr);
    return ::UpdateLayeredWindow(hwnd, screen.get().dc, &screenPos, &size, dc_.get(), &origin, 0, &blend, ULW_ALPHA) !=
           FALSE;
}

bool LuBackBuffer::copyTo(HDC target) const
{
    return bitmap_ && ::BitBlt(target, 0, 0, w_, h_, dc_.get(), 0, 0, SRCCOPY) != FALSE;
}
