/*
 * Tests how a variant animation turns time into a value. Most cases set key values and a duration,
 * move the clock with setCurrentTime or start, and compare currentValue with a figure worked out
 * by hand. ValueRecorder stands between the animation and the checks where the sequence of
 * delivered values matters. The last test skips the clock and calls the static interpolate
 * directly, one row per value type.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "uitoolkit/animation/LuVariantAnimation.h"
#include "uitoolkit/animation/tests/AnimationTestSupport.h"

namespace {

// Keeps each value delivered through updateCurrentValue in order of arrival, so a test can check
// the first value, the order and whether anything was delivered at all.
class ValueRecorder : public LuVariantAnimation {
public:
    std::vector<LuVariant> values;

protected:
    void updateCurrentValue(const LuVariant& v) override { values.push_back(v); }
};

TEST(VariantAnimation, DefaultsAndKeyValuesStaySorted)
{
    ValueRecorder a;
    EXPECT_EQ(a.duration(), 250);
    a.setEndValue(LuVariant::fromDouble(10));
    // The keys are set out of order and 0.5 is set twice, so the list must end as 0, 0.5 and 1
    // with 4 in the middle, not as four entries.
    a.setKeyValueAt(0.5, LuVariant::fromDouble(3));
    a.setStartValue(LuVariant::fromDouble(1));
    a.setKeyValueAt(0.5, LuVariant::fromDouble(4)); // replaces
    // ASSERT stops the test here on a wrong size, before the lines below index into the list.
    ASSERT_EQ(a.keyValues().size(), 3u);
    EXPECT_EQ(a.keyValues()[0].first, 0.0);
    EXPECT_EQ(a.keyValues()[1].second.toDouble(), 4.0);
    EXPECT_EQ(a.endValue().toDouble(), 10.0);
}

TEST(VariantAnimation, InQuadAtHalfTimeIsAQuarterOfTheWay)
{
    ValueRecorder a;
    a.setDuration(200);
    a.setStartValue(LuVariant::fromDouble(100));
    a.setEndValue(LuVariant::fromDouble(200));
    a.setEasingCurve(LuEasingCurve(LuEasingCurve::InQuad));
    a.setCurrentTime(100);
    // Half the time squared is 0.25, so the value is 100 + 0.25 * 100 = 125.
    EXPECT_DOUBLE_EQ(a.currentValue().toDouble(), 125.0);
    // These three types are expected to give the plain linear midpoint at half time, 100 + 0.5 *
    // 100 = 150.
    for (int type : {LuEasingCurve::OutElastic, LuEasingCurve::InBack, LuEasingCurve::InOutBounce}) {
        a.setEasingCurve(LuEasingCurve(type));
        a.setCurrentTime(100);
        EXPECT_DOUBLE_EQ(a.currentValue().toDouble(), 150.0) << "type " << type;
    }
}

TEST(VariantAnimation, MiddleKeyValueSplitsTheRun)
{
    ValueRecorder a;
    a.setDuration(100);
    a.setStartValue(LuVariant::fromDouble(0));
    a.setKeyValueAt(0.25, LuVariant::fromDouble(100));
    a.setEndValue(LuVariant::fromDouble(0));
    // Each pair is a time and the expected value. Time 10 is 10/25 = 0.4 of the rise, giving 40;
    // time 40 is 15/75 = 0.2 of the fall, giving 80. The last two times jump back, so the right
    // segment must be found again after the end was reached.
    const std::pair<int, double> cases[] = {{0, 0}, {10, 40}, {25, 100}, {40, 80}, {100, 0}, {70, 40}, {5, 20}};
    for (const auto& c : cases) {
        a.setCurrentTime(c.first);
        EXPECT_NEAR(a.currentValue().toDouble(), c.second, 1e-9) << "at " << c.first;
    }
}

TEST(VariantAnimation, IntegerRunStepsThroughWholeNumbers)
{
    VirtualFrames frames;
    ValueRecorder a;
    // As many milliseconds as steps, so the value equals the elapsed time in milliseconds.
    a.setDuration(255);
    a.setStartValue(LuVariant::fromInt32(0));
    a.setEndValue(LuVariant::fromInt32(255));
    a.start();
    frames.run(300);
    EXPECT_EQ(a.state(), LuAbstractAnimation::Stopped);
    ASSERT_GE(a.values.size(), 10u);
    // Starts below the first expected value so that 0 passes the comparison; equal neighbours are
    // allowed, a step back is not.
    int last = -1;
    for (const auto& v : a.values) {
        bool ok = false;
        const int n = v.toInt32(&ok);
        ASSERT_TRUE(ok) << "the value keeps the integer type";
        EXPECT_GE(n, last);
        last = n;
    }
    EXPECT_EQ(a.values.front().toInt32(), 0);
    EXPECT_EQ(last, 255);
    EXPECT_EQ(a.values[1].toInt32(), 16) << "16 ms into a 255 ms run of 255 steps";
}

TEST(VariantAnimation, BackwardStartsAtTheEndValue)
{
    ValueRecorder a;
    a.setDuration(100);
    a.setStartValue(LuVariant::fromDouble(0.0));
    a.setEndValue(LuVariant::fromDouble(1.0));
    a.setDirection(LuAbstractAnimation::Backward);
    a.start();
    ASSERT_FALSE(a.values.empty());
    // Running backward, the first value delivered must be the end value, not the start value.
    EXPECT_DOUBLE_EQ(a.values.front().toDouble(), 1.0);
    a.stop();
}

TEST(VariantAnimation, FewerThanTwoKeyValuesDoNothing)
{
    ValueRecorder a;
    // Only the end is set, so there is no second key to mix with: nothing is delivered and the
    // current value stays empty.
    a.setEndValue(LuVariant::fromDouble(5));
    a.setCurrentTime(100);
    EXPECT_TRUE(a.values.empty());
    EXPECT_TRUE(a.currentValue().isEmpty());
}

struct MixCase {
    LuVariant a, b;
    double t;
    LuVariant expected;
};

TEST(VariantAnimation, InterpolatesByType)
{
    // The integer rows also fix the rounding: 0 to 3 at 0.5 is 1.5 and gives 2, and 9 * 0.4 = 3.6
    // gives 4 while 3 * 0.4 = 1.2 gives 1. In the integer rectangle row the widths 10 and 30 mix
    // to 20, so right is 5 + 20 - 1 = 24.
    const MixCase cases[] = {
        {LuVariant::fromInt32(-10), LuVariant::fromInt32(10), 0.25, LuVariant::fromInt32(-5)},
        {LuVariant::fromUInt32(0), LuVariant::fromUInt32(3), 0.5, LuVariant::fromUInt32(2)},
        {LuVariant::fromInt64(0), LuVariant::fromInt64(1000000000000LL), 0.5, LuVariant::fromInt64(500000000000LL)},
        {LuVariant::fromUInt64(10), LuVariant::fromUInt64(20), 0.5, LuVariant::fromUInt64(15)},
        {LuVariant::fromFloat(1.0f), LuVariant::fromFloat(2.0f), 0.5, LuVariant::fromFloat(1.5f)},
        {LuVariant::fromRectF({0, 0, 10, 20}), LuVariant::fromRectF({10, 20, 30, 40}), 0.5,
         LuVariant::fromRectF({5, 10, 20, 30})},
        // Integer rectangles mix position and size; right and bottom follow.
        {LuVariant::fromRect({0, 0, 9, 9}), LuVariant::fromRect({10, 20, 39, 59}), 0.5,
         LuVariant::fromRect({5, 10, 24, 34})},
        {LuVariant::fromPointF({1, 2}), LuVariant::fromPointF({3, 6}), 0.5, LuVariant::fromPointF({2, 4})},
        {LuVariant::fromPoint({0, 0}), LuVariant::fromPoint({9, 3}), 0.4, LuVariant::fromPoint({4, 1})},
        {LuVariant::fromSizeF({2, 2}), LuVariant::fromSizeF({4, 6}), 0.5, LuVariant::fromSizeF({3, 4})},
        {LuVariant::fromSize({2, 2}), LuVariant::fromSize({4, 7}), 0.5, LuVariant::fromSize({3, 5})},
        // Not interpolated: the start value until the end.
        {LuVariant::fromBool(false), LuVariant::fromBool(true), 0.9, LuVariant::fromBool(false)},
        {LuVariant::fromBool(false), LuVariant::fromBool(true), 1.0, LuVariant::fromBool(true)},
        {LuVariant::fromInt8(1), LuVariant::fromInt8(9), 0.5, LuVariant::fromInt8(1)},
    };
    // Counted only for the failure message, to tell which row of the table went wrong.
    int i = 0;
    for (const auto& c : cases) {
        const LuVariant got = LuVariantAnimation::interpolate(c.a, c.b, c.t);
        EXPECT_TRUE(got == c.expected) << "case " << i << " type " << got.type();
        ++i;
    }
}

} // namespace
