// Test support for the toolkit: an off-screen 32-bit top-down DIB section to render scenes
// into (no window needed), pixel access, and PNG reference images compared per channel. Its
// pixels are premultiplied, as in a window's back buffer (the same words for opaque pixels).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "uitoolkit/scene/LuGdiplus.h"
#include "uitoolkit/scene/LuPainter.h"

class LuGraphicsScene;

class LuTestCanvas {
public:
    LuTestCanvas(int width, int height, uint32_t background = 0xFFFFFFFF);
    ~LuTestCanvas();
    LuTestCanvas(const LuTestCanvas&) = delete;
    LuTestCanvas& operator=(const LuTestCanvas&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    void clear(uint32_t argb);
    // Renders the scene for the exposed rectangle (the whole canvas by default).
    void render(LuGraphicsScene& scene);
    void render(LuGraphicsScene& scene, const LuRectF& exposed, const LuTransform& view = LuTransform());
    // 0xAARRGGBB of a pixel.
    uint32_t pixel(int x, int y) const { return bits_[static_cast<size_t>(y) * w_ + x]; }
    Gdiplus::Graphics* graphics() const { return graphics_; }

    bool savePng(const std::wstring& path) const;
    // Compares with a PNG file; empty when every channel of every pixel is within `tolerance`,
    // else a description of the first difference and the number of differing pixels.
    std::string compareWithPng(const std::wstring& path, int tolerance) const;

private:
    int w_, h_;
    quelo::ScopedBitmap dib_;
    uint32_t* bits_ = nullptr;
    Gdiplus::Bitmap* bitmap_ = nullptr;
    Gdiplus::Graphics* graphics_ = nullptr;
};

// True when every channel of a and b differs by at most tol.
bool luColorNear(uint32_t a, uint32_t b, int tol);
std::string luColorText(uint32_t c);

// Checks a rendered canvas against the reference image `name` (a PNG in `folder`). When the
// environment variable QUELO_WRITE_REFERENCES is 1 the reference is (re)written instead and
// the check passes; otherwise a missing reference fails.
std::string luCheckReference(const LuTestCanvas& canvas, const std::wstring& folder, const std::wstring& name,
                             int tolerance);
