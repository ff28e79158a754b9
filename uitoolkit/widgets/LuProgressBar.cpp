/*
 * Shows a value as the width and, without an image, the colour of a single child item laid over
 * the state background. Changes of range, value, image, margins or size all end in updateFill(),
 * which derives the fill anew from the stored numbers. The setters keep value_ between min_ and
 * max_, so that step needs no clamping of its own.
 */
#include "uitoolkit/widgets/LuProgressBar.h"

#include <algorithm>
#include <cmath>

#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuProgressBar, LuWidgetItem, luTag('L', 'P', 'r', 'g'))

namespace {

// The fill: its image as a nine-patch, or a plain colour while it has none.
class ProgressFill : public LuGraphicsMarginsPixmapItem {
public:
    explicit ProgressFill(LuGraphicsItem* parent) : LuGraphicsMarginsPixmapItem(parent) {}
    uint32_t colour = 0;
    void paint(LuPainter* painter, const LuStyleOption* option) override
    {
        if (!image().isNull()) {
            LuGraphicsMarginsPixmapItem::paint(painter, option);
            return;
        }
        // At value 0 the fill has no width, and there is nothing to paint.
        if (!painter || localRect().isEmpty()) return;
        painter->fillRect(localRect(), colour);
    }
};

} // namespace

uint32_t LuProgressBar::stopColour(double f)
{
    // Each limit belongs to the lower step: 0.3 still gives the second colour, and anything above
    // 0.8 the last.
    if (f <= 0.1) return 0xFFE6421Au; // (230, 66, 26)
    if (f <= 0.3) return 0xFFAA801Au; // (170, 128, 26)
    if (f <= 0.8) return 0xFF95C81Au; // (149, 200, 26)
    return 0xFF15EA2Bu;               // (21, 234, 43)
}

LuProgressBar::LuProgressBar(LuGraphicsItem* parent) : LuWidgetItem(parent)
{
    setName(LuString(L"progressBar"));
    LuGraphicsFrameItem* bg = background();
    bg->setBorders(3, 3, 3, 3);
    const wchar_t* images[] = {L"lugui:edit_normal.png", L"lugui:edit_hover.png", L"lugui:edit_pressdown.png",
                               L"lugui:edit_focus.png", L"lugui:edit_disable.png"};
    // The place in the array is the state number, so the order of the names matters.
    for (int s = 0; s < 5; ++s) bg->setStateImage(s, LuImage::load(images[s]));
    fill_ = new ProgressFill(this);
    fill_->setName(LuString(L"rect"));
    fill_->setZValue(1);
    LuGraphicsItem::setSize(120, 22);
    updateFill();
}

void LuProgressBar::setRange(double minimum, double maximum)
{
    min_ = minimum;
    // std::clamp needs a lower bound that does not exceed the upper one. A reversed range
    // collapses onto its minimum: setRange(5, 2) becomes 5 to 5.
    max_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, min_, max_);
    updateFill();
}

void LuProgressBar::setValue(double v)
{
    // Infinity is dropped as well, rather than clamped to an end of the range.
    if (!std::isfinite(v)) return; // no place on the bar: ignored
    value_ = std::clamp(v, min_, max_);
    updateFill();
}

void LuProgressBar::setFillImage(const LuImage& image)
{
    fill_->setImage(image);
    fill_->setBorders(1, 0, 10, 0);
    updateFill();
}

void LuProgressBar::setInnerMargins(int left, int top, int right, int bottom)
{
    inner_[0] = left;
    inner_[1] = top;
    inner_[2] = right;
    inner_[3] = bottom;
    updateFill();
}

void LuProgressBar::updateFill()
{
    // fill_ is null until the constructor has made it, and a maximum this close to zero is no
    // usable divisor.
    if (!fill_ || max_ <= 1e-6) return;
    const double w = std::floor(width()) - inner_[0] - inner_[2];
    const double h = std::floor(height()) - inner_[1] - inner_[3];
    if (w <= 0 || h <= 0) return;
    // The width is cut to whole pixels. With the default size, margins and range, w is 120 - 2 - 2
    // = 116, so a value of 0.25 gives 29 pixels and the second colour.
    const double fillW = std::floor(w * value_ / max_);
    fill_->setPos(inner_[0], inner_[1]);
    fill_->setSize(fillW, h);
    // The cast holds because the constructor creates fill_ as a ProgressFill and nothing replaces
    // it.
    static_cast<ProgressFill*>(fill_)->colour = stopColour(value_ / max_);
    // The colour can change while the size does not: 0.1 and 0.101 both give 11 of 116 pixels but
    // lie on different sides of a colour step.
    fill_->update();
}

void LuProgressBar::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    LuWidgetItem::itemChanged(change, newValue, oldValue);
    if (change == GeometryChange) updateFill();
}
