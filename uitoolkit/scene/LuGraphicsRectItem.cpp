/*
 * Keeps one fill colour, requests a repaint when it really changes, and fills the painted extent,
 * skipping an empty extent or a zero alpha.
 */
#include "uitoolkit/scene/LuGraphicsRectItem.h"

#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsRectItem, LuGraphicsItem, luTag('L', 'u', 'R', 'I'))

void LuGraphicsRectItem::setFillColor(uint32_t argb)
{
    if (fill_ == argb) return;
    fill_ = argb;
    update();
}

void LuGraphicsRectItem::paint(LuPainter* painter, const LuStyleOption*)
{
    const LuRectF r = paintedRect();
    if (r.isEmpty()) return;
    if (fill_ >> 24) {
        painter->fillRect(r, fill_);
    }
}
