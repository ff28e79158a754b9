/*
 * Turns linear progress into eased progress with a formula picked by type. The quadratic types
 * compute their shape and the custom type calls a supplied function, while other types return the
 * clamped input. Parameters sit in a separate object that copying duplicates, so no two curves
 * share one.
 */
#include "uitoolkit/animation/LuEasingCurve.h"

#include <algorithm>

LuEasingCurve::LuEasingCurve(int type) : type_(Linear)
{
    setType(type);
}

LuEasingCurve::LuEasingCurve(const LuEasingCurve& o)
    : type_(o.type_), params_(o.params_ ? std::make_unique<Params>(*o.params_) : nullptr), custom_(o.custom_)
{}

LuEasingCurve& LuEasingCurve::operator=(const LuEasingCurve& o)
{
    if (this != &o) {
        type_ = o.type_;
        params_ = o.params_ ? std::make_unique<Params>(*o.params_) : nullptr;
        custom_ = o.custom_;
    }
    return *this;
}

LuEasingCurve::Params& LuEasingCurve::params()
{
    if (!params_) params_ = std::make_unique<Params>();
    return *params_;
}

void LuEasingCurve::setType(int type)
{
    type_ = type;
    if (type >= InElastic && type <= OutInBounce) params();
}

double LuEasingCurve::amplitude() const
{
    // The fallbacks in these getters repeat the defaults in Params, so creating the object does
    // not change what they return; keep both in step.
    return params_ ? params_->amplitude : 1.0;
}
double LuEasingCurve::period() const
{
    return params_ ? params_->period : 0.3;
}
double LuEasingCurve::overshoot() const
{
    return params_ ? params_->overshoot : 1.70158;
}
void LuEasingCurve::setAmplitude(double a)
{
    params().amplitude = a;
}
void LuEasingCurve::setPeriod(double p)
{
    params().period = p;
}
void LuEasingCurve::setOvershoot(double o)
{
    params().overshoot = o;
}

void LuEasingCurve::setCustomType(std::function<double(double)> fn)
{
    custom_ = std::move(fn);
    type_ = Custom;
}

double LuEasingCurve::valueForProgress(double p) const
{
    p = std::clamp(p, 0.0, 1.0);
    switch (type_) {
    case InQuad:
        return p * p;
    case OutQuad:
        return -p * (p - 2);
    case InOutQuad: {
        const double q = 2 * p;
        if (q < 1) return q * q / 2;
        // Mirrors the first half and meets it at 0.5: p = 0.75 gives q = 1.5 and a result of
        // 0.875.
        return -((q - 1) * (q - 3) - 1) / 2;
    }
    case OutInQuad: {
        const double q = 2 * p;
        // Flattens towards the middle: p = 0.25 gives 0.375 and p = 0.75 gives 0.625.
        if (p < 0.5) return -q * (q - 2) / 2;
        return (q - 1) * (q - 1) / 2 + 0.5;
    }
    case Custom:
        // Only the input is clamped; the function's result may leave 0..1.
        return custom_ ? custom_(p) : p;
    default:
        // Linear, and the elastic, back and bounce families, which keep their parameters
        // but move linearly.
        return p;
    }
}
