// Easing curves: map the progress of an animation (0..1) to the progress of its value.
#pragma once
#include <functional>
#include <memory>

class LuEasingCurve {
public:
    enum Type {
        Linear = 0,
        InQuad = 1,
        OutQuad = 2,
        InOutQuad = 3,
        OutInQuad = 4,
        InElastic = 29,
        OutElastic = 30,
        InOutElastic = 31,
        OutInElastic = 32,
        InBack = 33,
        OutBack = 34,
        InOutBack = 35,
        OutInBack = 36,
        InBounce = 37,
        OutBounce = 38,
        InOutBounce = 39,
        OutInBounce = 40,
        Custom = 45,
    };

    LuEasingCurve(int type = Linear);
    LuEasingCurve(const LuEasingCurve& o);
    LuEasingCurve& operator=(const LuEasingCurve& o);

    int type() const { return type_; }
    // Types 29 to 40 keep their parameters in a curve object, created on first need.
    void setType(int type);
    double amplitude() const;
    double period() const;
    double overshoot() const;
    void setAmplitude(double a);
    void setPeriod(double p);
    void setOvershoot(double o);
    bool hasCurveObject() const { return params_ != nullptr; }
    // Used by type 45; without one the custom curve is linear.
    void setCustomType(std::function<double(double)> fn);

    // The eased value of progress p (clamped to 0..1 first).
    double valueForProgress(double p) const;

private:
    struct Params {
        double amplitude = 1.0;
        double period = 0.3;
        double overshoot = 1.70158;
    };
    Params& params();
    int type_;
    std::unique_ptr<Params> params_;
    std::function<double(double)> custom_;
};
