// The one back buffer of a window: a 32-bit top-down DIB section selected into a memory
// device context. It is reused from paint to paint and only reallocated when the client
// size changes. A layered window gets the whole buffer in one UpdateLayeredWindow call
// with per-pixel alpha; other windows get a plain copy.
#pragma once
#include "common/Handle.h"
#include <windows.h>

#include <cstdint>

class LuBackBuffer {
public:
    LuBackBuffer() = default;
    ~LuBackBuffer();
    LuBackBuffer(const LuBackBuffer&) = delete;
    LuBackBuffer& operator=(const LuBackBuffer&) = delete;

    // Makes the buffer w x h (no work when it already is); false when it cannot be made.
    // The content is undefined after a real resize.
    bool resize(int w, int h);
    void release();
    bool valid() const { return bitmap_.valid(); }
    int width() const { return w_; }
    int height() const { return h_; }
    HDC dc() const { return dc_.get(); }
    // Premultiplied BGRA pixels, top row first, width() * 4 bytes per row.
    uint32_t* pixels() const { return bits_; }
    uint32_t pixel(int x, int y) const { return bits_[y * w_ + x]; }
    // How often a new DIB section was made (tests check that paints reuse it).
    int allocations() const { return allocations_; }

    // Pushes the whole buffer to a layered window at its screen position (source-over,
    // constant alpha 255, per-pixel alpha).
    bool pushLayered(HWND hwnd, POINT screenPos) const;
    // Copies the buffer to a device context at (0, 0).
    bool copyTo(HDC target) const;

private:
    quelo::ScopedBitmap bitmap_;
    quelo::ScopedMemoryDC dc_;
    quelo::ScopedSelection selected_; // the bitmap in dc_, until the DC's own is selected back
    uint32_t* bits_ = nullptr;
    int w_ = 0;
    int h_ = 0;
    int allocations_ = 0;
};
