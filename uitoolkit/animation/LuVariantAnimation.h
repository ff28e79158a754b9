// An animation of a LuVariant between key values (progress 0 to 1), shaped by an easing
// curve. Numbers, rectangles, points and sizes are interpolated per component; other types
// jump from the start value to the end value at the end.
#pragma once
#include <utility>
#include <vector>

#include "uitoolkit/animation/LuAbstractAnimation.h"
#include "uitoolkit/animation/LuEasingCurve.h"
#include "uitoolkit/core/LuVariant.h"

class LuVariantAnimation : public LuAbstractAnimation {
    LU_DECLARE_CLASS(LuVariantAnimation)
    using KeyValue = std::pair<double, LuVariant>;

    LuVariantAnimation(); // duration 250 ms

    void setStartValue(const LuVariant& v) { setKeyValueAt(0.0, v); }
    void setEndValue(const LuVariant& v) { setKeyValueAt(1.0, v); }
    LuVariant startValue() const { return keyValueAt(0.0); }
    LuVariant endValue() const { return keyValueAt(1.0); }
    // Adds or replaces the key value at a progress (kept sorted by progress).
    void setKeyValueAt(double progress, const LuVariant& v);
    LuVariant keyValueAt(double progress) const;
    const std::vector<KeyValue>& keyValues() const { return keys_; }

    const LuEasingCurve& easingCurve() const { return easing_; }
    void setEasingCurve(const LuEasingCurve& c) { easing_ = c; }

    const LuVariant& currentValue() const { return current_; }

    // (1 - t) x a + t x b per component for the interpolated types.
    static LuVariant interpolate(const LuVariant& a, const LuVariant& b, double t);

protected:
    void updateCurrentTime(int loopTimeMs) override;
    // A new current value (the property animation writes it into its item here).
    virtual void updateCurrentValue(const LuVariant& value) { (void)value; }

private:
    std::vector<KeyValue> keys_;
    LuEasingCurve easing_;
    int interval_ = -1; // index of the key value that starts the current interval
    LuVariant current_;
};
