// Nine-patch drawing shared by the pixmap items and the frame item: corners unscaled, edges
// tiled so border artwork keeps its pixel pattern at any size, the centre stretched. The
// painter scales while it draws, so only the pixels the clip leaves are ever computed.
#pragma once
#include <cstddef>

class LuImage;
class LuPainter;
struct LuPixels;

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

// Draws `image` into the target rectangle (painter coordinates). Nothing is drawn outside
// the target, also when the target is smaller than the borders (the corners are then cut;
// the right and bottom ones lie above the left and top ones).
void luPaintNinePatch(LuPainter& painter, const LuPixels& image, float x, float y, float width, float height,
                      const LuBorders& borders, bool drawCentre);
// The same for a toolkit image (its active frame).
void luPaintNinePatch(LuPainter& painter, const LuImage& image, float x, float y, float width, float height,
                      const LuBorders& borders, bool drawCentre);
