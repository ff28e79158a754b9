/*
 * Paints an image into a rectangle so that its corners keep their size, its edges repeat and its
 * centre stretches. The centre is drawn first, then the edges, then the corners, all clipped to
 * the target. Edge strips skip tiles outside the clip where the painter's transform allows it.
 * Without borders, or at the image's own size, a single draw replaces all of this.
 */
#include "uitoolkit/resources/LuNinePatch.h"

#include <algorithm>

#include "uitoolkit/resources/LuImage.h"
#include "uitoolkit/scene/LuPainter.h"

namespace {

// Empty or negative pieces are dropped here, so callers can pass zero borders without checking.
void drawPart(LuPainter& p, const LuPixels& img, float dx, float dy, float dw, float dh, float sx, float sy, float sw,
              float sh)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    p.drawImage(img, LuRectF{dx, dy, dw, dh}, LuRectF{sx, sy, sw, sh});
}

// Repeats the source strip along a run of `length` pixels: whole tiles, then one partial tile.
void tileAlong(LuPainter& p, const LuPixels& img, bool horizontal, float start, float fixedPos, float length,
               float sPos, float sFixed, float sLen, float sThick)
{
    if (sLen <= 0 || sThick <= 0 || length <= 0) return;
    // Only the tiles that meet the clip.
    const LuPixelRect& clip = p.clipBounds();
    const LuTransform& t = p.transform();
    float done = 0;
    // Skipping needs a positive scale on both axes and a painter that draws itself; otherwise the
    // run starts at its first tile.
    if (p.drawsItself() && t.m11 > 0 && t.m22 > 0) {
        const double scale = horizontal ? t.m11 : t.m22;
        const double origin = horizontal ? t.dx : t.dy;
        // Turns the clip edge into a distance along the run: edge 120, origin 20, scale 2 and
        // start 10 give 40.
        const double firstVisible = ((horizontal ? clip.x0 : clip.y0) - origin) / scale - start;
        // Rounded down to whole tiles so the pattern does not shift with the clip: 47 with a strip
        // of 10 starts at 40.
        if (firstVisible > sLen) done = static_cast<float>(std::floor(firstVisible / sLen) * sLen);
    }
    const double lastVisible = p.drawsItself() && t.m11 > 0 && t.m22 > 0
                                   ? ((horizontal ? clip.x1 - t.dx : clip.y1 - t.dy) / (horizontal ? t.m11 : t.m22)) - start
                                   : length;
    while (done < length && done <= lastVisible) {
        // A run of 25 with a strip of 10 gives 10, 10 and 5. The last piece takes just 5 source
        // pixels, so it is cut, not squeezed.
        const float part = std::min(sLen, length - done);
        if (horizontal)
            drawPart(p, img, start + done, fixedPos, part, sThick, sPos, sFixed, part, sThick);
        else
            drawPart(p, img, fixedPos, start + done, sThick, part, sFixed, sPos, sThick, part);
        done += part;
    }
}

} // namespace

void luPaintNinePatch(LuPainter& p, const LuPixels& img, float x, float y, float width, float height,
                      const LuBorders& b, bool drawCentre)
{
    const int w = img.width, h = img.height;
    if (width <= 0 || height <= 0 || img.isNull()) return;
    if (b.isZero() || (width == static_cast<float>(w) && height == static_cast<float>(h))) {
        drawPart(p, img, x, y, width, height, 0, 0, static_cast<float>(w), static_cast<float>(h));
        return;
    }
    // Pairs with the restore at the end, which removes the clip again for whatever is painted
    // next.
    const int saved = p.save();
    p.clipTo(LuRectF{x, y, width, height});
    const float l = static_cast<float>(b.left), t = static_cast<float>(b.top);
    const float r = static_cast<float>(b.right), bt = static_cast<float>(b.bottom);
    const float sw = static_cast<float>(w), sh = static_cast<float>(h);
    // Negative when the target is narrower than its borders: width 10 with borders of 8 gives -6.
    // Centre and edges along that axis are then skipped, and the corners overlap within the clip.
    const float innerW = width - l - r, innerH = height - t - bt;
    const float srcInnerW = sw - l - r, srcInnerH = sh - t - bt;

    // Centre first, so that the borders lie above it where they meet.
    if (drawCentre && innerW > 0 && innerH > 0 && srcInnerW > 0 && srcInnerH > 0) {
        // Scaled, the centre keeps one pixel clear of the borders' rows and columns.
        const float cw = (innerW != srcInnerW && srcInnerW > 1) ? srcInnerW - 1 : srcInnerW;
        // An inner source height of 10 drawn 30 high uses 9 rows; drawn 10 high it uses all 10.
        const float ch = (innerH != srcInnerH && srcInnerH > 1) ? srcInnerH - 1 : srcInnerH;
        drawPart(p, img, x + l, y + t, innerW, innerH, l, t, cw, ch);
    }
    // Edges, tiled.
    tileAlong(p, img, true, x + l, y, innerW, l, 0, srcInnerW, t);
    // The bottom strip is taken from the last rows of the image, just as the right strip below
    // comes from its last columns.
    tileAlong(p, img, true, x + l, y + height - bt, innerW, l, sh - bt, srcInnerW, bt);
    tileAlong(p, img, false, y + t, x, innerH, t, 0, srcInnerH, l);
    tileAlong(p, img, false, y + t, x + width - r, innerH, t, sw - r, srcInnerH, r);
    // Corners, unscaled.
    drawPart(p, img, x, y, l, t, 0, 0, l, t);
    drawPart(p, img, x + width - r, y, r, t, sw - r, 0, r, t);
    drawPart(p, img, x, y + height - bt, l, bt, 0, sh - bt, l, bt);
    drawPart(p, img, x + width - r, y + height - bt, r, bt, sw - r, sh - bt, r, bt);
    p.restore(saved);
}

void luPaintNinePatch(LuPainter& p, const LuImage& image, float x, float y, float width, float height,
                      const LuBorders& borders, bool drawCentre)
{
    if (image.isNull()) return;
    // Reads the active frame, so an animated image is painted with the frame selected at that
    // moment.
    luPaintNinePatch(p, image.pixels(), x, y, width, height, borders, drawCentre);
}
