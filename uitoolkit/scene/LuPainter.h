// The painter items draw with. It draws straight into premultiplied 32-bit pixels (a window's
// back buffer, a test canvas): rectangle fills and images (one to one or scaled bilinearly,
// at any opacity) with integer blends, clipped to the exposed rectangle and the items'
// clips. What it does not draw itself (text, outlines, anything under a rotation or a clip
// region) goes through GDI+ over the same pixels: graphics() hands out a GDI+ graphics
// object with the current transform, clip and render quality (anti-aliased grid-fit text,
// low-quality interpolation, high-speed compositing). Drawn at an opacity below 1, GDI+
// draws into a layer that endItem() blends in with that opacity.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/scene/LuGdiplus.h"

// Premultiplied pixels of an image (0xAARRGGBB words, rows top first, `width` words a row),
// with the GDI+ bitmap they came from for what GDI+ draws.
struct LuPixels {
    const uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    Gdiplus::Bitmap* bitmap = nullptr;
    bool isNull() const { return !data || width <= 0 || height <= 0; }
};

// Device pixels: x0 <= x < x1, y0 <= y < y1.
struct LuPixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    LuPixelRect intersected(const LuPixelRect& o) const;
    // The pixels whose centres lie in r (the rule GDI+ fills and clips by).
    static LuPixelRect fromRect(const LuRectF& r);
};

class LuPainter {
public:
    // Over `width` x `height` premultiplied pixels, `stride` words a row.
    LuPainter(uint32_t* pixels, int width, int height, int stride);
    ~LuPainter();
    LuPainter(const LuPainter&) = delete;
    LuPainter& operator=(const LuPainter&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    uint32_t* pixels() const { return px_; }

    // GDI+ over the target with the current transform and clip (a layer while the opacity is
    // below 1); null when GDI+ cannot draw there.
    Gdiplus::Graphics* graphics();
    // Sets the render quality every toolkit painter uses.
    static void applyRenderQuality(Gdiplus::Graphics* g);

    void setTransform(const LuTransform& t);
    const LuTransform& transform() const { return transform_; }
    // The opacity the drawing operations apply (the item's effective opacity).
    void setOpacity(double o);
    double opacity() const { return opacity_; }

    // Saves the clip; restore goes back to the clip of the matching save.
    int save() { return static_cast<int>(clips_.size()); }
    void restore(int state);
    // Intersects the clip with r given in the coordinates of the current transform.
    void clipTo(const LuRectF& r);
    // Intersects the clip with the union of rectangles (current coordinates).
    void clipToRegion(const std::vector<LuRectF>& rects);
    // The device pixels the clip leaves (a bound when the clip is not one plain rectangle).
    const LuPixelRect& clipBounds() const { return clip_; }
    // Whether the transform keeps rectangles upright (scale and translation only) and the
    // clip is plain: then the painter draws itself.
    bool drawsItself() const { return upright_ && !complexClip_; }
    // Sets every pixel of the rectangle (device pixels, within the target) to 0.
    void clearPixels(const LuPixelRect& r);

    // Fills r (current coordinates) with a non-premultiplied 0xAARRGGBB colour.
    void fillRect(const LuRectF& r, uint32_t argb);
    // Draws the `source` part of the image into `target` (current coordinates), scaled when
    // the sizes differ (bilinear as GDI+ scales: a device pixel's corner maps into the source,
    // the pixels next to the part are the image's own, its edge pixels repeat beyond it).
    void drawImage(const LuPixels& image, const LuRectF& target, const LuRectF& source);
    // Draws premultiplied pixels one to one with their top left corner at (x, y) (current
    // coordinates, upright transforms of scale 1; rounded to whole device pixels).
    void drawPixels(const uint32_t* data, int w, int h, int stride, double x, double y);

    // Ends an item's painting: a GDI+ layer drawn at an opacity below 1 is blended in.
    void endItem();

private:
    struct Clip {
        LuTransform transform;
        std::vector<LuRectF> rects;
        LuPixelRect bounds; // the clip before this entry
        bool complexBefore;
    };
    void blendSpan(uint32_t* dst, const uint32_t* src, int n, int alpha);

    uint32_t* px_;
    int w_, h_, stride_;
    LuTransform transform_;
    bool upright_ = true;
    double opacity_ = 1.0;
    int alpha_ = 256; // opacity in 0..256
    std::vector<Clip> clips_;
    LuPixelRect clip_;
    bool complexClip_ = false;

    std::unique_ptr<Gdiplus::Bitmap> bitmap_;
    std::unique_ptr<Gdiplus::Graphics> graphics_;
    bool gdiplusStale_ = true;
    // The layer GDI+ draws into at an opacity below 1.
    std::vector<uint32_t> layerPixels_;
    std::unique_ptr<Gdiplus::Bitmap> layerBitmap_;
    std::unique_ptr<Gdiplus::Graphics> layerGraphics_;
    LuPixelRect layerRect_;
    int layerAlpha_ = 256;
};

// What an item's paint operation gets besides the painter.
struct LuStyleOption {
    LuRectF exposedRect;  // the exposed area in view coordinates
    double opacity = 1.0; // the item's effective opacity (the painter applies it)
};

inline Gdiplus::RectF luToGdi(const LuRectF& r)
{
    return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.x), static_cast<Gdiplus::REAL>(r.y),
                          static_cast<Gdiplus::REAL>(r.width), static_cast<Gdiplus::REAL>(r.height));
}
