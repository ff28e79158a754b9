// Fonts of the toolkit: family, style bits (1 bold), size in pixels and colour. The default
// is "SimSun", 14 pixels, regular, opaque black; programs may change the default size before
// they build their items.
#pragma once
#include <cstdint>
#include <memory>

#include "uitoolkit/core/LuString.h"
#include "uitoolkit/scene/LuGdiplus.h"

struct LuFont {
    enum Style : uint32_t { Bold = 1 };
    LuString family = LuString(L"SimSun");
    uint32_t style = 0;
    int pixelSize = 14;
    uint32_t colour = 0xFF000000u; // ARGB

    bool bold() const { return (style & Bold) != 0; }
    void setBold(bool on) { style = on ? (style | Bold) : (style & ~Bold); }
    bool operator==(const LuFont& o) const
    {
        return family == o.family && style == o.style && pixelSize == o.pixelSize && colour == o.colour;
    }

    // The toolkit default (with the current default size).
    static LuFont defaultFont();
    static void setDefaultPixelSize(int px);
    static int defaultPixelSize();

    // A GDI+ font in pixel units; the generic sans-serif family when the family is missing.
    std::unique_ptr<Gdiplus::Font> createGdiFont() const;
};

// The string format text is measured and drawn with: the generic default plus the flag that
// counts trailing spaces.
const Gdiplus::StringFormat& luTextFormat();
// Size of text in a font, unwrapped (layoutWidth <= 0) or wrapped within layoutWidth.
Gdiplus::SizeF luMeasureText(const LuString& text, const Gdiplus::Font& font, double layoutWidth = 0);
