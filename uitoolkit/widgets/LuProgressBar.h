// A progress bar: a value within a range, shown as a fill of proportional width inside the
// inner margins. With a fill image the fill is a nine-patch (borders 1, 0, 10, 0); without one
// it is a plain colour that changes with the fraction (four colour stops).
#pragma once
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/widgets/LuWidgetItem.h"

class LuProgressBar : public LuWidgetItem {
    LU_DECLARE_CLASS(LuProgressBar)
    explicit LuProgressBar(LuGraphicsItem* parent = nullptr);

    void setRange(double minimum, double maximum);
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    // Clamped to the range.
    void setValue(double v);
    double value() const { return value_; }
    void setFillImage(const LuImage& image);
    void setFillImage(const std::wstring& path) { setFillImage(LuImage::load(path)); }
    void setInnerMargins(int left, int top, int right, int bottom);
    // The background's state images (0 normal ... 4 disabled).
    void setStateImage(int state, const LuImage& image) { background()->setStateImage(state, image); }

    LuGraphicsMarginsPixmapItem* fillItem() const { return fill_; }
    // The fill colour for a fraction of the maximum (used without a fill image).
    static uint32_t stopColour(double fraction);

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;

private:
    void updateFill();
    double min_ = 0, max_ = 1, value_ = 0;
    int inner_[4] = {2, 2, 2, 2};
    LuGraphicsMarginsPixmapItem* fill_ = nullptr;
};
