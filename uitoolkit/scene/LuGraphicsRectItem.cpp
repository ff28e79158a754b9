#include "uitoolkit/scene/LuGraphicsRectItem.h"

#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsRectItem, LuGraphicsItem, luTag('L', 'u', 'R', 'I'))

void LuGraphicsRectItem::setFillColor(uint32_t argb)
{
    if (fill_ == argb) return;
    fill_ = argb;
    update();
}

void LuGraphicsRectItem::setPen(uint32_t argb, double width)
{
    pen_ = argb;
    penWidth_ = width;
    update();
}

void LuGraphicsRectItem::paint(LuPainter* painter, const LuStyleOption*)
{
    const LuRectF r = paintedRect();
    if (r.isEmpty()) return;
    if (fill_ >> 24) {
        painter->fillRect(r, fill_);
    }
    if ((pen_ >> 24) && penWidth_ > 0) {
        Gdiplus::Pen pen(Gdiplus::Color(static_cast<Gdiplus::ARGB>(pen_)), static_cast<Gdiplus::REAL>(penWidth_));
        pen.SetAlignment(Gdiplus::PenAlignmentInset);
        if (Gdiplus::Graphics* g = painter->graphics()) g->DrawRectangle(&pen, luToGdi(r));
    }
}
