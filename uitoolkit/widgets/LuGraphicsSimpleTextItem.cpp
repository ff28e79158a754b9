/*
 * Keeps a text item's rectangle in step with its text, font and wrap width. Setters that affect
 * the measurement end in relayout(), which measures the text and sets the local rectangle, while a
 * colour change just repaints. The GDI+ font is cached in gdiFont_, built when first needed and
 * dropped when the font changes.
 */
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"

#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsSimpleTextItem, LuGraphicsItem, luTag('L', 'G', 'S', 'T'))

LuGraphicsSimpleTextItem::LuGraphicsSimpleTextItem(LuGraphicsItem* parent)
    : LuGraphicsItem(parent), font_(LuFont::defaultFont())
{}

LuGraphicsSimpleTextItem::LuGraphicsSimpleTextItem(const LuString& text, LuGraphicsItem* parent)
    : LuGraphicsSimpleTextItem(parent)
{
    setText(text);
}

LuGraphicsSimpleTextItem::~LuGraphicsSimpleTextItem() = default;

void LuGraphicsSimpleTextItem::setText(const LuString& text)
{
    text_ = text;
    relayout();
}

void LuGraphicsSimpleTextItem::setFont(const LuFont& font)
{
    font_ = font;
    // The cached GDI+ font belongs to the old description; without the reset relayout() would go
    // on measuring with it.
    gdiFont_.reset();
    relayout();
}

void LuGraphicsSimpleTextItem::setFontSize(int px)
{
    // Works on a copy and goes through setFont(), so the cached font is rebuilt and the text
    // measured again.
    LuFont f = font_;
    f.pixelSize = px;
    setFont(f);
}

void LuGraphicsSimpleTextItem::setColour(uint32_t argb)
{
    // Colour is not part of the GDI+ font or of the measured size, so neither the cache nor the
    // layout is touched.
    if (font_.colour == argb) return;
    font_.colour = argb;
    update();
}

void LuGraphicsSimpleTextItem::setBold(bool on)
{
    LuFont f = font_;
    f.setBold(on);
    setFont(f);
}

void LuGraphicsSimpleTextItem::setLayoutWidth(double w)
{
    // Negative widths are stored as 0, which means no wrapping.
    layoutWidth_ = w > 0 ? w : 0;
    relayout();
}

void LuGraphicsSimpleTextItem::relayout()
{
    if (!gdiFont_) gdiFont_ = font_.createGdiFont();
    const Gdiplus::SizeF s = luMeasureText(text_, *gdiFont_, layoutWidth_);
    setLocalRect(LuRectF{0, 0, s.Width, s.Height});
    update();
}

void LuGraphicsSimpleTextItem::paint(LuPainter* painter, const LuStyleOption*)
{
    if (text_.isEmpty() || !painter) return;
    if (!gdiFont_) gdiFont_ = font_.createGdiFont();
    Gdiplus::SolidBrush brush{Gdiplus::Color(font_.colour)};
    Gdiplus::Graphics* g = painter->graphics();
    if (layoutWidth_ > 0) {
        // The box is the item's own size, which relayout() took from the measured text, not
        // layoutWidth_ itself.
        const Gdiplus::RectF box(0, 0, static_cast<Gdiplus::REAL>(width()), static_cast<Gdiplus::REAL>(height()));
        g->DrawString(text_.c_str(), text_.length(), gdiFont_.get(), box, &luTextFormat(), &brush);
    } else {
        g->DrawString(text_.c_str(), text_.length(), gdiFont_.get(), Gdiplus::PointF(0, 0), &luTextFormat(), &brush);
    }
}
