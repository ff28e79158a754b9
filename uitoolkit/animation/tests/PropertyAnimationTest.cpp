/*
 * Checks that a property animation writes into its item and that either of the two can be
 * destroyed first. Frames come from the virtual clock, so the value at each step follows from
 * arithmetic, not from timing.
 */
#include <gtest/gtest.h>

#include "uitoolkit/animation/LuPropertyAnimation.h"
#include "uitoolkit/animation/tests/AnimationTestSupport.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

namespace {

TEST(PropertyAnimation, WritesTheNamedPropertyOfItsItem)
{
    VirtualFrames frames;
    LuGraphicsItem item;
    LuPropertyAnimation fade(&item, LuString(L"opacity"));
    fade.setDuration(100);
    fade.setStartValue(LuVariant::fromDouble(1.0));
    fade.setEndValue(LuVariant::fromDouble(0.0));
    fade.start();
    EXPECT_DOUBLE_EQ(item.opacity(), 1.0);
    frames.run(48);
    // At 48 of 100 ms the mix is 0.52 x 1.0 + 0.48 x 0.0.
    EXPECT_NEAR(item.opacity(), 0.52, 1e-9);
    // Brings the time to 112 ms, past the end, so the value is the end value itself.
    frames.run(64);
    EXPECT_DOUBLE_EQ(item.opacity(), 0.0);
    EXPECT_EQ(fade.state(), LuAbstractAnimation::Stopped);

    // Any other name is a dynamic property of the item.
    LuPropertyAnimation grow(&item, LuString(L"level"));
    grow.setDuration(50);
    grow.setStartValue(LuVariant::fromInt32(0));
    grow.setEndValue(LuVariant::fromInt32(10));
    grow.start();
    // Longer than the 50 ms duration, so the integer has reached 10.
    frames.run(64);
    bool ok = false;
    EXPECT_EQ(item.property(LuString(L"level")).toInt32(&ok), 10);
    EXPECT_TRUE(ok);
}

TEST(PropertyAnimation, DestroyingTheTargetStopsAndDetachesTheAnimation)
{
    VirtualFrames frames;
    auto* item = new LuGraphicsItem();
    LuPropertyAnimation fade(item, LuString(L"opacity"));
    fade.setDuration(1000);
    fade.setStartValue(LuVariant::fromDouble(0.0));
    fade.setEndValue(LuVariant::fromDouble(1.0));
    fade.start();
    frames.run(32);
    EXPECT_EQ(fade.targetObject(), item);
    // Happens mid-run, at 32 of 1000 ms, when a pointer left behind would be written through on
    // the next frame.
    delete item;
    EXPECT_EQ(fade.targetObject(), nullptr);
    EXPECT_EQ(fade.state(), LuAbstractAnimation::Stopped);
    EXPECT_FALSE(LuAnimationDriver::instance().isRunning(&fade));
    fade.start(); // runs without a target and writes nothing
    frames.run(32);
    fade.stop();
}

TEST(PropertyAnimation, DestroyingTheAnimationLetsTheItemGo)
{
    VirtualFrames frames;
    LuGraphicsItem item;
    {
        LuPropertyAnimation fade(&item, LuString(L"opacity"));
        fade.setStartValue(LuVariant::fromDouble(0.0));
        fade.setEndValue(LuVariant::fromDouble(1.0));
        fade.start();
        // One 16 ms frame of the default 250 ms: the animation is still running when the scope
        // ends.
        frames.frame();
    }
    frames.frame(); // the item no longer lists the destroyed animation
    SUCCEED();
}

} // namespace
