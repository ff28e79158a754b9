#include "uitoolkit/resources/LuNinePatch.h"

#include "uitoolkit/scene/LuGdiplus.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>

#include "uitoolkit/resources/LuImage.h"

namespace {

using Gdiplus::RectF;

// Scaled parts of still images, most recently used first.
struct ScaledEntry {
    std::weak_ptr<const void> image; // the image's identity: a freed image never matches
    float sx, sy, sw, sh;
    int tw, th;
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};
constexpr size_t kCacheEntries = 48;
constexpr long long kCachePixels = 4 * 1024 * 1024; // 16 MiB of pixels
std::list<ScaledEntry>& scaledCache()
{
    static std::list<ScaledEntry> cache;
    return cache;
}
// The image being painted by the LuImage overload (null: no caching).
const std::shared_ptr<const void>* g_cacheKey = nullptr;

Gdiplus::Bitmap* cachedScaled(float sx, float sy, float sw, float sh, int tw, int th)
{
    if (!g_cacheKey) return nullptr;
    auto& cache = scaledCache();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->sx == sx && it->sy == sy && it->sw == sw && it->sh == sh && it->tw == tw && it->th == th &&
            it->image.lock() == *g_cacheKey) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().bitmap.get();
        }
    }
    return nullptr;
}

void storeScaled(float sx, float sy, float sw, float sh, int tw, int th, std::unique_ptr<Gdiplus::Bitmap> bmp)
{
    auto& cache = scaledCache();
    cache.push_front(ScaledEntry{*g_cacheKey, sx, sy, sw, sh, tw, th, std::move(bmp)});
    long long pixels = 0;
    size_t n = 0;
    for (auto it = cache.begin(); it != cache.end();) {
        pixels += static_cast<long long>(it->tw) * it->th;
        ++n;
        if (it != cache.begin() && (n > kCacheEntries || pixels > kCachePixels || it->image.expired()))
            it = cache.erase(it);
        else
            ++it;
    }
}

void drawPart(Gdiplus::Graphics& g, Gdiplus::Image& img, float dx, float dy, float dw, float dh, float sx, float sy,
              float sw, float sh)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    g.DrawImage(&img, RectF(dx, dy, dw, dh), sx, sy, sw, sh, Gdiplus::UnitPixel);
}

// A scaled part. It is scaled into a bitmap of its own at the origin and copied one to one:
// some GDI+ versions (Wine's) drop the first row or column of a scaled draw at an offset.
// Pixel centres on half pixels cover the first and last rows and columns; the wrap mode
// repeats the source's edge pixels instead of blending in transparency.
void drawScaled(Gdiplus::Graphics& g, Gdiplus::Image& img, float dx, float dy, float dw, float dh, float sx, float sy,
                float sw, float sh)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    if (dw == sw && dh == sh) {
        drawPart(g, img, dx, dy, dw, dh, sx, sy, sw, sh);
        return;
    }
    const int tw = static_cast<int>(std::ceil(dw)), th = static_cast<int>(std::ceil(dh));
    if (Gdiplus::Bitmap* hit = cachedScaled(sx, sy, sw, sh, tw, th)) {
        drawPart(g, *hit, dx, dy, static_cast<float>(tw), static_cast<float>(th), 0, 0, static_cast<float>(tw),
                 static_cast<float>(th));
        return;
    }
    auto owned = std::make_unique<Gdiplus::Bitmap>(tw, th, PixelFormat32bppPARGB);
    Gdiplus::Bitmap& scaled = *owned;
    {
        Gdiplus::Graphics sg(&scaled);
        sg.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        sg.SetInterpolationMode(g.GetInterpolationMode());
        sg.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        Gdiplus::ImageAttributes attrs;
        attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        sg.DrawImage(&img, RectF(0, 0, dw, dh), sx, sy, sw, sh, Gdiplus::UnitPixel, &attrs);
    }
    drawPart(g, scaled, dx, dy, static_cast<float>(tw), static_cast<float>(th), 0, 0, static_cast<float>(tw),
             static_cast<float>(th));
    if (g_cacheKey) storeScaled(sx, sy, sw, sh, tw, th, std::move(owned));
}

// Repeats the source strip along a run of `length` pixels: whole tiles, then one partial tile.
void tileAlong(Gdiplus::Graphics& g, Gdiplus::Image& img, bool horizontal, float start, float fixedPos, float length,
               float sPos, float sFixed, float sLen, float sThick)
{
    if (sLen <= 0 || sThick <= 0 || length <= 0) return;
    float done = 0;
    while (done < length) {
        const float part = std::min(sLen, length - done);
        if (horizontal)
            drawPart(g, img, start + done, fixedPos, part, sThick, sPos, sFixed, part, sThick);
        else
            drawPart(g, img, fixedPos, start + done, sThick, part, sFixed, sPos, sThick, part);
        done += part;
    }
}

} // namespace

void luPaintNinePatch(Gdiplus::Graphics& g, Gdiplus::Image& img, int w, int h, float x, float y, float width,
                      float height, const LuBorders& b, bool drawCentre)
{
    if (width <= 0 || height <= 0 || w <= 0 || h <= 0) return;
    if (b.isZero() || (width == static_cast<float>(w) && height == static_cast<float>(h))) {
        drawScaled(g, img, x, y, width, height, 0, 0, static_cast<float>(w), static_cast<float>(h));
        return;
    }
    const Gdiplus::GraphicsState saved = g.Save();
    g.IntersectClip(RectF(x, y, width, height));
    const float l = static_cast<float>(b.left), t = static_cast<float>(b.top);
    const float r = static_cast<float>(b.right), bt = static_cast<float>(b.bottom);
    const float sw = static_cast<float>(w), sh = static_cast<float>(h);
    const float innerW = width - l - r, innerH = height - t - bt;
    const float srcInnerW = sw - l - r, srcInnerH = sh - t - bt;

    // Centre first, so that the borders lie above it where they meet.
    if (drawCentre && innerW > 0 && innerH > 0 && srcInnerW > 0 && srcInnerH > 0) {
        // Scaling samples the neighbours of the source's last row and column: take them one
        // pixel in so that no border pixel bleeds into the centre.
        const float cw = (innerW != srcInnerW && srcInnerW > 1) ? srcInnerW - 1 : srcInnerW;
        const float ch = (innerH != srcInnerH && srcInnerH > 1) ? srcInnerH - 1 : srcInnerH;
        drawScaled(g, img, x + l, y + t, innerW, innerH, l, t, cw, ch);
    }
    // Edges, tiled.
    tileAlong(g, img, true, x + l, y, innerW, l, 0, srcInnerW, t);
    tileAlong(g, img, true, x + l, y + height - bt, innerW, l, sh - bt, srcInnerW, bt);
    tileAlong(g, img, false, y + t, x, innerH, t, 0, srcInnerH, l);
    tileAlong(g, img, false, y + t, x + width - r, innerH, t, sw - r, srcInnerH, r);
    // Corners, unscaled.
    drawPart(g, img, x, y, l, t, 0, 0, l, t);
    drawPart(g, img, x + width - r, y, r, t, sw - r, 0, r, t);
    drawPart(g, img, x, y + height - bt, l, bt, 0, sh - bt, l, bt);
    drawPart(g, img, x + width - r, y + height - bt, r, bt, sw - r, sh - bt, r, bt);
    g.Restore(saved);
}

void luPaintNinePatch(Gdiplus::Graphics& g, const LuImage& image, float x, float y, float width, float height,
                      const LuBorders& borders, bool drawCentre)
{
    if (image.isNull()) return;
    // Animated images change their pixels with the frame: those are scaled every time.
    const std::shared_ptr<const void> key = image.frameCount() < 2 ? image.identity() : nullptr;
    g_cacheKey = key ? &key : nullptr;
    luPaintNinePatch(g, *image.bitmap(), image.width(), image.height(), x, y, width, height, borders, drawCentre);
    g_cacheKey = nullptr;
}

void luClearScaledCache()
{
    scaledCache().clear();
}

size_t luScaledCacheSize()
{
    return scaledCache().size();
}
