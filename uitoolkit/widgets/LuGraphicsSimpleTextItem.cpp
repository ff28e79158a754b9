#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"

#include "uitoolkit/scene/LuPainter.h"

#include <string>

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
    layoutWidth_ = w > 0 ? w : 0;
    relayout();
}

void LuGraphicsSimpleTextItem::relayout()
{
    if (!gdiFont_) gdiFont_ = font_.createGdiFont();
    laidOut_ = withEmptyLinesKept(text_);
    const Gdiplus::SizeF s = luMeasureText(laidOut_, *gdiFont_, layoutWidth_);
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
        const Gdiplus::RectF box(0, 0, static_cast<Gdiplus::REAL>(width()), static_cast<Gdiplus::REAL>(height()));
        g->DrawString(laidOut_.c_str(), laidOut_.length(), gdiFont_.get(), box, &luTextFormat(), &brush);
    } else {
        g->DrawString(laidOut_.c_str(), laidOut_.length(), gdiFont_.get(), Gdiplus::PointF(0, 0), &luTextFormat(),
                      &brush);
    }
}
