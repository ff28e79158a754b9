/*
 * Measures text when its content, font or wrap width changes, takes the result as the item's size,
 * and paints from a cached rendering where it can. Those setters end in relayout(), which drops
 * the cache and measures again; a colour change drops the cache only, since it cannot alter the
 * size. The cache is filled on demand by paint(), which bypasses it when the transform scales or
 * rotates or the painter does not draw by itself. Both routes draw laidOut_ rather than text_, so
 * that what is shown is what was measured.
 */
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"

#include <cmath>
#include <string>

#include "uitoolkit/scene/LuPainter.h"

namespace {
// Room around the text's box for glyph parts that reach beyond it.
constexpr int kTextPad = 4;
} // namespace

LU_IMPLEMENT_CLASS(LuGraphicsSimpleTextItem, LuGraphicsItem, luTag('L', 'G', 'S', 'T'))

namespace {

bool isLineBreak(wchar_t c)
{
    return c == L'\n' || c == L'\r';
}

// The text with a blank in every empty line before the last one (at the start, or between two
// line breaks; "\r\n" is one break), so that each line has something to lay out.
LuString withEmptyLinesKept(const LuString& text)
{
    const wchar_t* s = text.c_str();
    const int n = text.length();
    std::wstring out;
    out.reserve(static_cast<size_t>(n) + 8);
    for (int i = 0; i < n; ++i) {
        // "AB\n\nCD" becomes "AB\n \nCD", and "A\r\n\r\nB" gets its blank before the second "\r",
        // not inside a pair. The test on i + 1 leaves a break that ends the text alone, so
        // "AB\n\n" stays as it is.
        if (isLineBreak(s[i]) && (i == 0 || (isLineBreak(s[i - 1]) && !(s[i - 1] == L'\r' && s[i] == L'\n'))) &&
            i + 1 < n)
            out.push_back(L' ');
        out.push_back(s[i]);
    }
    return LuString(out);
}

} // namespace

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
    // relayout() creates a GDI+ font only when there is none, so the old one must go or the text
    // would keep its former look and size.
    gdiFont_.reset();
    relayout();
}

void LuGraphicsSimpleTextItem::setFontSize(int px)
{
    LuFont f = font_;
    f.pixelSize = px;
    setFont(f);
}

void LuGraphicsSimpleTextItem::setColour(uint32_t argb)
{
    if (font_.colour == argb) return;
    font_.colour = argb;
    // The colour is baked into the cached pixels. An unchanged colour has returned above and keeps
    // them.
    dropRendering();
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
    // Zero, negative and NaN widths all end as 0, which means unwrapped.
    layoutWidth_ = w > 0 ? w : 0;
    relayout();
}

void LuGraphicsSimpleTextItem::relayout()
{
    if (!gdiFont_) gdiFont_ = font_.createGdiFont();
    dropRendering();
    laidOut_ = withEmptyLinesKept(text_);
    const Gdiplus::SizeF s = luMeasureText(laidOut_, *gdiFont_, layoutWidth_);
    setLocalRect(LuRectF{0, 0, s.Width, s.Height});
    update();
}

namespace {
void drawText(Gdiplus::Graphics* g, const LuString& text, Gdiplus::Font* font, uint32_t colour, double layoutWidth,
              double x, double y, double w, double h)
{
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    const auto fx = static_cast<Gdiplus::REAL>(x), fy = static_cast<Gdiplus::REAL>(y);
    // layoutWidth only selects the form of the call: GDI+ wraps inside a box, but from a bare
    // point it breaks lines only at line breaks. The box itself has the size passed in w and h.
    if (layoutWidth > 0) {
        const Gdiplus::RectF box(fx, fy, static_cast<Gdiplus::REAL>(w), static_cast<Gdiplus::REAL>(h));
        g->DrawString(text.c_str(), text.length(), font, box, &luTextFormat(), &brush);
    } else {
        g->DrawString(text.c_str(), text.length(), font, Gdiplus::PointF(fx, fy), &luTextFormat(), &brush);
    }
}
} // namespace

void LuGraphicsSimpleTextItem::render(double fx, double fy)
{
    // Partial pixels are rounded up and the padding is added on both sides: a width of 30.2 gives
    // 31 + 8 = 39.
    renderedW_ = static_cast<int>(std::ceil(width())) + 2 * kTextPad;
    renderedH_ = static_cast<int>(std::ceil(height())) + 2 * kTextPad;
    // Zero words are fully transparent, and assign() also wipes an earlier rendering. The bitmap
    // below draws straight into this vector, which must not be resized while the bitmap exists.
    rendered_.assign(static_cast<size_t>(renderedW_) * renderedH_, 0u);
    renderedFx_ = fx;
    renderedFy_ = fy;
    Gdiplus::Bitmap target(renderedW_, renderedH_, renderedW_ * 4, PixelFormat32bppPARGB,
                           reinterpret_cast<BYTE*>(rendered_.data()));
    Gdiplus::Graphics g(&target);
    LuPainter::applyRenderQuality(&g);
    // The fraction shifts the glyphs inside the buffer, and paint() takes it off again when
    // placing the buffer. With the item at device x 10.25 the buffer starts at 6 and the text at 6
    // + 4 + 0.25 = 10.25.
    drawText(&g, laidOut_, gdiFont_.get(), font_.colour, layoutWidth_, kTextPad + fx, kTextPad + fy, width(), height());
    g.Flush(Gdiplus::FlushIntentionSync);
}

void LuGraphicsSimpleTextItem::paint(LuPainter* painter, const LuStyleOption*)
{
    if (text_.isEmpty() || !painter) return;
    if (!gdiFont_) gdiFont_ = font_.createGdiFont();
    const LuTransform& t = painter->transform();
    // A rotation shows up here as well, because its cosine stands in both elements; at 90 degrees
    // they are 0.
    const bool oneToOne = painter->drawsItself() && luFuzzyEqual(t.m11, 1.0) && luFuzzyEqual(t.m22, 1.0);
    if (!oneToOne) {
        if (Gdiplus::Graphics* g = painter->graphics())
            drawText(g, laidOut_, gdiFont_.get(), font_.colour, layoutWidth_, 0, 0, width(), height());
        return;
    }
    // Nothing to render while the clip leaves nothing of the item.
    const LuPixelRect shown = LuPixelRect::fromRect(t.mapRect(LuRectF{-kTextPad, -kTextPad, width() + 2 * kTextPad,
                                                                      height() + 2 * kTextPad}))
                                  .intersected(painter->clipBounds());
    if (shown.isEmpty()) return;
    // floor() keeps the fractions within 0 to 1 for negative positions too: -2.25 gives 0.75,
    // where cutting off the decimals would give -0.25.
    const double fx = t.dx - std::floor(t.dx), fy = t.dy - std::floor(t.dy);
    // A move by whole pixels reuses the cache: from 10.25 to 37.25 the fraction stays 0.25, while
    // 37.5 needs a new rendering.
    if (rendered_.empty() || std::fabs(fx - renderedFx_) > 1e-3 || std::fabs(fy - renderedFy_) > 1e-3) render(fx, fy);
    // The rendering's origin lies on the whole pixel at or before the item's origin.
    painter->drawPixels(rendered_.data(), renderedW_, renderedH_, renderedW_, -fx - kTextPad, -fy - kTextPad);
}
