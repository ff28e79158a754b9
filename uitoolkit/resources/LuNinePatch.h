// Nine-patch drawing shared by the margins pixmap item and the frame item: corners unscaled,
// edges tiled so border artwork keeps its pixel pattern at any size, the centre stretched.
#pragma once
#include <cstddef>

namespace Gdiplus {
class Graphics;
class Image;
} // namespace Gdiplus

struct LuBorders {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool isZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const LuBorders& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Draws `image` (w x h pixels) into the target rectangle. Nothing is drawn outside the
// target, also when the target is smaller than the borders (the corners are then cut; the
// right and bottom ones lie above the left and top ones).
void luPaintNinePatch(Gdiplus::Graphics& g, Gdiplus::Image& image, int w, int h, float x, float y, float width,
                      float height, const LuBorders& borders, bool drawCentre);

// The same for a toolkit image. Scaled parts of still images are kept in a small cache
// (most recently used first, bounded in pixels), so that repainting a window does not scale
// its stretched centres and backgrounds again.
class LuImage;
void luPaintNinePatch(Gdiplus::Graphics& g, const LuImage& image, float x, float y, float width, float height,
                      const LuBorders& borders, bool drawCentre);
// Drops every cached scaled part (tests; GDI+ shut-down).
void luClearScaledCache();
size_t luScaledCacheSize();
