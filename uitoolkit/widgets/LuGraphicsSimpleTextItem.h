// A line (or, with a layout width, a wrapped block) of text. The item's size always equals
// the text's measured size; painting draws the text in the font's colour at the origin.
// GDI+ renders the text once into premultiplied pixels kept by the item; painting blends
// those in until the text, font, colour, layout width or the position within a pixel changes
// (under a rotation or scale GDI+ draws the text each time).
#pragma once
#include <memory>
#include <vector>

#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/widgets/LuFont.h"

class LuGraphicsSimpleTextItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuGraphicsSimpleTextItem)
    explicit LuGraphicsSimpleTextItem(LuGraphicsItem* parent = nullptr);
    LuGraphicsSimpleTextItem(const LuString& text, LuGraphicsItem* parent);
    ~LuGraphicsSimpleTextItem() override;

    void setText(const LuString& text);
    const LuString& text() const { return text_; }
    void setFont(const LuFont& font);
    const LuFont& font() const { return font_; }
    void setFontSize(int px);
    void setColour(uint32_t argb);
    void setBold(bool on);
    // Wraps the text within this width (0: one unwrapped line).
    void setLayoutWidth(double w);
    double layoutWidth() const { return layoutWidth_; }

    void paint(LuPainter* painter, const LuStyleOption* option) override;

private:
    void relayout();
    void dropRendering() { rendered_.clear(); }
    // Renders the text for a device position whose fractions are fx, fy.
    void render(double fx, double fy);
    LuString text_;
    std::vector<uint32_t> rendered_; // premultiplied, renderedW_ x renderedH_, or empty
    int renderedW_ = 0, renderedH_ = 0;
    double renderedFx_ = 0, renderedFy_ = 0;
    // What is measured and drawn: the text with a blank in each empty line, because Wine's GDI+
    // drops empty lines ("AB\n\nCD" as "AB\nCD"); the blank shows nothing anywhere.
    LuString laidOut_;
    LuFont font_;
    double layoutWidth_ = 0;
    std::unique_ptr<Gdiplus::Font> gdiFont_;
};
