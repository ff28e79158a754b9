/*
 * Turns a font description into a GDI+ font and measures text with it. Layout code calls
 * createGdiFont() and passes the result to luMeasureText(), which shares luTextFormat() with the
 * drawing code so that measured and drawn text agree. The default size is one global value, copied
 * into a LuFont when defaultFont() is called; later changes do not reach fonts already made.
 */
#include "uitoolkit/widgets/LuFont.h"

#include <cmath>

#include "uitoolkit/scene/LuPainter.h"

namespace {
int g_defaultSize = 14;
}

LuFont LuFont::defaultFont()
{
    LuFont f;
    f.pixelSize = g_defaultSize;
    return f;
}

void LuFont::setDefaultPixelSize(int px)
{
    // Zero and negative sizes are ignored, and the previous default stays.
    if (px > 0) g_defaultSize = px;
}

int LuFont::defaultPixelSize()
{
    return g_defaultSize;
}

std::unique_ptr<Gdiplus::Font> LuFont::createGdiFont() const
{
    const INT gdiStyle = bold() ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
    // GDI+ needs a positive size, so a pixelSize of 0 or less becomes 1.
    const auto size = static_cast<Gdiplus::REAL>(pixelSize > 0 ? pixelSize : 1);
    Gdiplus::FontFamily fam(family.c_str());
    if (fam.GetLastStatus() == Gdiplus::Ok) {
        auto f = std::make_unique<Gdiplus::Font>(&fam, size, gdiStyle, Gdiplus::UnitPixel);
        if (f->GetLastStatus() == Gdiplus::Ok) return f;
    }
    return std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), size, gdiStyle, Gdiplus::UnitPixel);
}

const Gdiplus::StringFormat& luTextFormat()
{
    // Built once, on the first call, which must come after GDI+ is started. The shared generic
    // format is cloned so that the extra flag does not change it for other users. The clone is
    // never deleted, so no GDI+ call is made for it at program exit.
    static Gdiplus::StringFormat* format = [] {
        auto* f = Gdiplus::StringFormat::GenericDefault()->Clone();
        f->SetFormatFlags(f->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        return f;
    }();
    return *format;
}

Gdiplus::SizeF luMeasureText(const LuString& text, const Gdiplus::Font& font, double layoutWidth)
{
    if (text.isEmpty()) return Gdiplus::SizeF(0, 0);
    // A private 1 x 1 surface: measuring needs no window.
    Gdiplus::Bitmap surface(1, 1, PixelFormat32bppPARGB);
    Gdiplus::Graphics g(&surface);
    LuPainter::applyRenderQuality(&g);
    Gdiplus::RectF bounds;
    if (layoutWidth > 0) {
        // The huge height leaves the wrapped text practically unlimited downwards, so just the
        // width restricts it.
        const Gdiplus::RectF layout(0, 0, static_cast<Gdiplus::REAL>(layoutWidth), 1e6f);
        g.MeasureString(text.c_str(), text.length(), &font, layout, &luTextFormat(), &bounds);
    } else {
        g.MeasureString(text.c_str(), text.length(), &font, Gdiplus::PointF(0, 0), &luTextFormat(), &bounds);
    }
    // Rounded up to whole pixels so that the size is never smaller than the text: 41.2 x 15.6
    // gives 42 x 16.
    return Gdiplus::SizeF(std::ceil(bounds.Width), std::ceil(bounds.Height));
}
