/*
 * Checks the easing curve's values against hand-worked numbers, the clamping of progress to 0 to
 * 1, and the separate object that stores amplitude, period and overshoot. A table drives one test
 * per type and progress; the other tests cover a caller's own function and copying.
 */
#include <gtest/gtest.h>

#include "uitoolkit/animation/LuEasingCurve.h"

namespace {

struct EaseCase {
    int type;
    double progress;
    double expected;
};

class EasingValues : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EasingValues, GiveTheCurveValue)
{
    const EaseCase& c = GetParam();
    LuEasingCurve curve(c.type);
    // The tolerance allows for rounding in the formulas: 0.1 squared, for one, is not exactly 0.01
    // in doubles.
    EXPECT_NEAR(curve.valueForProgress(c.progress), c.expected, 1e-12) << "type " << c.type << " at " << c.progress;
}

// OutQuad at 0.5 is 1 - 0.5 x 0.5 = 0.75. OutInQuad at 0.25 takes the out curve at 0.5 and halves
// it to 0.375; at 0.75 it takes the in curve at 0.5 and gives 0.5 + 0.25 / 2 = 0.625.
INSTANTIATE_TEST_SUITE_P(
    Curves, EasingValues,
    ::testing::Values(EaseCase{LuEasingCurve::Linear, 0.3, 0.3}, EaseCase{LuEasingCurve::InQuad, 0.5, 0.25},
                      EaseCase{LuEasingCurve::InQuad, 0.1, 0.01}, EaseCase{LuEasingCurve::OutQuad, 0.5, 0.75},
                      EaseCase{LuEasingCurve::OutQuad, 1.0, 1.0}, EaseCase{LuEasingCurve::InOutQuad, 0.25, 0.125},
                      EaseCase{LuEasingCurve::InOutQuad, 0.5, 0.5}, EaseCase{LuEasingCurve::InOutQuad, 0.75, 0.875},
                      EaseCase{LuEasingCurve::OutInQuad, 0.25, 0.375}, EaseCase{LuEasingCurve::OutInQuad, 0.75, 0.625},
                      // The elastic, back and bounce families keep parameters but move linearly.
                      EaseCase{LuEasingCurve::InElastic, 0.5, 0.5}, EaseCase{LuEasingCurve::OutInElastic, 0.2, 0.2},
                      EaseCase{LuEasingCurve::InBack, 0.5, 0.5}, EaseCase{LuEasingCurve::InOutBack, 0.7, 0.7},
                      EaseCase{LuEasingCurve::OutBounce, 0.5, 0.5},
                      EaseCase{LuEasingCurve::Custom, 0.4, 0.4}, // custom without a function
                      EaseCase{12, 0.6, 0.6},                    // numbers without a formula
                      // Progress is clamped before the formula.
                      EaseCase{LuEasingCurve::InQuad, -0.5, 0.0}, EaseCase{LuEasingCurve::InQuad, 1.5, 1.0},
                      EaseCase{LuEasingCurve::OutQuad, 2.0, 1.0}));

TEST(EasingCurve, CustomFunctionGetsClampedProgress)
{
    LuEasingCurve curve;
    // Starts outside the range, so a function that is never called shows up.
    double seen = -1;
    curve.setCustomType([&](double p) {
        seen = p;
        return p * 0.5;
    });
    EXPECT_EQ(curve.type(), LuEasingCurve::Custom);
    // 3.0 is cut to 1.0 before the call; without that the result would be 1.5.
    EXPECT_DOUBLE_EQ(curve.valueForProgress(3.0), 0.5);
    EXPECT_DOUBLE_EQ(seen, 1.0);
}

TEST(EasingCurve, ParametersLiveInACurveObjectCreatedOnDemand)
{
    LuEasingCurve plain(LuEasingCurve::InQuad);
    EXPECT_FALSE(plain.hasCurveObject());
    EXPECT_DOUBLE_EQ(plain.amplitude(), 1.0);
    EXPECT_DOUBLE_EQ(plain.period(), 0.3);
    EXPECT_DOUBLE_EQ(plain.overshoot(), 1.70158);

    LuEasingCurve elastic(LuEasingCurve::OutElastic);
    EXPECT_TRUE(elastic.hasCurveObject());

    // A parameter set on a plain curve creates the object and is carried over to the type
    // chosen afterwards.
    LuEasingCurve curve(LuEasingCurve::Linear);
    curve.setAmplitude(2.5);
    curve.setOvershoot(3.0);
    EXPECT_TRUE(curve.hasCurveObject());
    curve.setType(LuEasingCurve::InBounce);
    EXPECT_DOUBLE_EQ(curve.amplitude(), 2.5);
    EXPECT_DOUBLE_EQ(curve.overshoot(), 3.0);
    // Not set above, so it must still be the default.
    EXPECT_DOUBLE_EQ(curve.period(), 0.3);

    // Copied before the change below, so a shared object would show 9.0 in the copy.
    LuEasingCurve copy = curve;
    curve.setAmplitude(9.0);
    EXPECT_DOUBLE_EQ(copy.amplitude(), 2.5) << "copies do not share the curve object";
}

} // namespace
