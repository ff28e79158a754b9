/*
 * Two items that hold a shared image and paint it through the nine-patch painter, one as a single
 * scaled picture and one with borders. Setting an image takes over its size; resizing the item
 * afterwards is what scales it. Setters that change what is painted request an update, and
 * painting then reads the stored values.
 */
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"

#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsPixmapItem, LuGraphicsItem, luTag('L', 'G', 'P', 'x'))
LU_IMPLEMENT_CLASS(LuGraphicsMarginsPixmapItem, LuGraphicsItem, luTag('L', 'G', 'M', 'P'))

LuGraphicsPixmapItem::LuGraphicsPixmapItem(LuGraphicsItem* parent) : LuGraphicsItem(parent)
{}

// A null image has size 0 by 0, which leaves an empty rectangle and nothing to paint.
void LuGraphicsPixmapItem::setImage(const LuImage& image)
{
    image_ = image;
    setLocalRect(LuRectF{0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())});
    update();
}

// Shifts where the image is painted; the local rectangle stays as it is. Nearly equal values count
// as unchanged and cause no repaint.
void LuGraphicsPixmapItem::setOffset(double x, double y)
{
    if (luFuzzyEqual(x, offset_.x) && luFuzzyEqual(y, offset_.y)) return;
    offset_ = LuPointF{x, y};
    update();
}

void LuGraphicsPixmapItem::paint(LuPainter* painter, const LuStyleOption*)
{
    const LuRectF r = localRect();
    if (image_.isNull() || r.isEmpty() || !painter) return;
    // Zero borders make the nine-patch painter draw the whole image in one scaled piece.
    luPaintNinePatch(*painter, image_, static_cast<float>(r.x + offset_.x),
                     static_cast<float>(r.y + offset_.y), static_cast<float>(r.width), static_cast<float>(r.height),
                     LuBorders{}, true);
}

LuGraphicsMarginsPixmapItem::LuGraphicsMarginsPixmapItem(LuGraphicsItem* parent) : LuGraphicsItem(parent)
{}

void LuGraphicsMarginsPixmapItem::setImage(const LuImage& image)
{
    image_ = image;
    // Replaces any size set before, so an owner that wants another size must set it again after
    // each image change.
    setSize(image.width(), image.height());
    update();
}

void LuGraphicsMarginsPixmapItem::setBorders(int left, int top, int right, int bottom)
{
    const LuBorders b{left, top, right, bottom};
    if (b == borders_) return;
    borders_ = b;
    update();
}

void LuGraphicsMarginsPixmapItem::setDrawCentre(bool on)
{
    if (on == drawCentre_) return;
    drawCentre_ = on;
    update();
}

void LuGraphicsMarginsPixmapItem::paint(LuPainter* painter, const LuStyleOption*)
{
    const LuRectF r = localRect();
    if (image_.isNull() || r.isEmpty() || !painter) return;
    luPaintNinePatch(*painter, image_, static_cast<float>(r.x), static_cast<float>(r.y),
                     static_cast<float>(r.width), static_cast<float>(r.height), borders_, drawCentre_);
}
