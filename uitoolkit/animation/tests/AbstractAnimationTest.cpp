/*
 * Checks how an animation splits time into loops, changes state and runs on the shared animation
 * driver. A recording subclass logs the loop times and state changes it is told about, and a
 * virtual frame helper steps the driver, so no test sleeps. The driver is one object for the
 * process, so tests that use frames declare the helper first: it then outlives the local
 * animations, and its destructor takes the virtual clock out again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "uitoolkit/animation/LuAbstractAnimation.h"
#include "uitoolkit/animation/tests/AnimationTestSupport.h"

namespace {

// Logs the calls of both update hooks. The destroyed flag belongs to the test, so it can still be
// read after the animation is deleted.
class Recorder : public LuAbstractAnimation {
public:
    explicit Recorder(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Recorder() override
    {
        if (destroyed_) *destroyed_ = true;
    }
    std::vector<int> loopTimes;
    std::vector<std::pair<State, State>> states;

protected:
    void updateCurrentTime(int t) override { loopTimes.push_back(t); }
    void updateState(State n, State o) override { states.emplace_back(n, o); }

private:
    bool* destroyed_;
};

// The first row is what is set on the animation, the second what must be read back. A loop count
// of -1 means endless; direction is the enum's number, 0 forward and 1 backward.
struct TimeCase {
    int duration, loops, direction, setTo;
    int expectTime, expectLoop, expectLoopTime;
};

class SetCurrentTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SetCurrentTime, SplitsTimeIntoLoops)
{
    const TimeCase& c = GetParam();
    Recorder a;
    a.setDuration(c.duration);
    a.setLoopCount(c.loops);
    a.setDirection(static_cast<LuAbstractAnimation::Direction>(c.direction));
    a.setCurrentTime(c.setTo);
    EXPECT_EQ(a.currentTime(), c.expectTime);
    EXPECT_EQ(a.currentLoop(), c.expectLoop);
    EXPECT_EQ(a.currentLoopTime(), c.expectLoopTime);
    ASSERT_FALSE(a.loopTimes.empty());
    EXPECT_EQ(a.loopTimes.back(), c.expectLoopTime);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetCurrentTime,
    ::testing::Values(TimeCase{250, 2, 0, 600, 500, 1, 250}, // clamped to the total: last loop, at its end
                      TimeCase{250, 2, 0, 300, 300, 1, 50},
                      TimeCase{250, 2, 0, 250, 250, 1, 0},   // forward: a loop boundary starts the next loop
                      TimeCase{250, 2, 1, 250, 250, 0, 250}, // backward: it ends the earlier loop
                      TimeCase{250, 2, 1, 260, 260, 1, 10}, TimeCase{250, 1, 0, -40, 0, 0, 0}, // clamped below at 0
                      TimeCase{100, -1, 0, 1050, 1050, 10, 50}, // looping forever: no upper clamp
                      TimeCase{0, 1, 0, 70, 0, 0, 0}));

TEST(AbstractAnimation, TotalDuration)
{
    Recorder a;
    a.setDuration(250);
    EXPECT_EQ(a.totalDuration(), 250);
    a.setLoopCount(3);
    EXPECT_EQ(a.totalDuration(), 750);
    a.setLoopCount(-1);
    EXPECT_EQ(a.totalDuration(), -1);
    // Zero wins over the endless loop count still set here: the total is 0, not -1.
    a.setDuration(0);
    EXPECT_EQ(a.totalDuration(), 0);
}

TEST(AbstractAnimation, RunsOnTheDriverUntilItsEnd)
{
    VirtualFrames frames;
    Recorder a;
    a.setDuration(100);
    a.start();
    EXPECT_EQ(a.state(), LuAbstractAnimation::Running);
    ASSERT_EQ(a.loopTimes.size(), 1u) << "starting applies the current time at once";
    EXPECT_EQ(a.loopTimes[0], 0);
    // Ends at 96 of 100 ms; the next frame would give 112 and is cut to 100, which stops the
    // animation.
    frames.run(96); // six frames
    EXPECT_EQ(a.state(), LuAbstractAnimation::Running);
    EXPECT_EQ(a.currentTime(), 96);
    EXPECT_TRUE(LuAnimationDriver::instance().frameTimerActive());
    frames.frame();
    EXPECT_EQ(a.state(), LuAbstractAnimation::Stopped);
    EXPECT_EQ(a.currentLoopTime(), 100);
    EXPECT_FALSE(LuAnimationDriver::instance().isRunning(&a));
    EXPECT_FALSE(LuAnimationDriver::instance().frameTimerActive()) << "no frames while idle";
    // Pairs hold the new state first, then the old: exactly one start and one stop.
    ASSERT_EQ(a.states.size(), 2u);
    EXPECT_EQ(a.states[0].first, LuAbstractAnimation::Running);
    EXPECT_EQ(a.states[1].first, LuAbstractAnimation::Stopped);
    EXPECT_EQ(a.states[1].second, LuAbstractAnimation::Running);
}

TEST(AbstractAnimation, BackwardStartsAtTheEndAndRunsToZero)
{
    VirtualFrames frames;
    Recorder a;
    a.setDuration(100);
    a.setLoopCount(2);
    a.setDirection(LuAbstractAnimation::Backward);
    a.start();
    EXPECT_EQ(a.currentTime(), 200);
    ASSERT_FALSE(a.loopTimes.empty());
    EXPECT_EQ(a.loopTimes.front(), 100) << "the first value shown is the end value";
    // Twelve frames take 200 down to 8. The next 16 ms would go below zero, so the time is clamped
    // to 0 and the run ends.
    frames.run(192);
    EXPECT_EQ(a.currentTime(), 8);
    EXPECT_EQ(a.state(), LuAbstractAnimation::Running);
    frames.frame();
    EXPECT_EQ(a.currentTime(), 0);
    EXPECT_EQ(a.currentLoopTime(), 0);
    EXPECT_EQ(a.state(), LuAbstractAnimation::Stopped);
}

TEST(AbstractAnimation, LoopCountZeroNeverStarts)
{
    Recorder a;
    a.setDuration(100);
    a.setLoopCount(0);
    a.start();
    EXPECT_EQ(a.state(), LuAbstractAnimation::Stopped);
    // No state change is reported either, not even a start followed at once by a stop.
    EXPECT_TRUE(a.states.empty());
    EXPECT_FALSE(LuAnimationDriver::instance().isRunning(&a));
}

TEST(AbstractAnimation, PausedTimeDoesNotCount)
{
    VirtualFrames frames;
    Recorder a;
    a.setDuration(1000);
    a.start();
    frames.run(48);
    a.pause();
    EXPECT_EQ(a.state(), LuAbstractAnimation::Paused);
    frames.run(400);
    EXPECT_EQ(a.currentTime(), 48);
    // Three frames before the pause and two after it make 48 + 32 = 80; the 400 ms between them
    // are dropped.
    a.resume();
    frames.run(32);
    EXPECT_EQ(a.currentTime(), 80);
}

TEST(AbstractAnimation, ManyAnimationsShareFramesAndSlowMotionDividesTime)
{
    VirtualFrames frames;
    Recorder a, b;
    a.setDuration(1000);
    b.setDuration(1000);
    a.start();
    frames.run(32);
    b.start();
    frames.run(32);
    EXPECT_EQ(a.currentTime(), 64);
    EXPECT_EQ(b.currentTime(), 32);
    LuAnimationDriver::instance().setSlowMotion(true);
    frames.run(80); // five frames of 16 ms: 3 ms each (16 / 5 rounded)
    // The driver outlives this test, so slow motion must be off again before the next one.
    LuAnimationDriver::instance().setSlowMotion(false);
    EXPECT_EQ(a.currentTime(), 64 + 15);
    b.stop();
    frames.run(16);
    // The first animation moves from 79 by a full 16 ms to 95, while the stopped one stays at 32 +
    // 15 = 47.
    EXPECT_EQ(a.currentTime(), 95);
    EXPECT_EQ(b.currentTime(), 47);
}

TEST(AbstractAnimation, DeletePolicyDeletesAfterTheStop)
{
    VirtualFrames frames;
    bool destroyed = false;
    auto* a = new Recorder(&destroyed);
    a->setDuration(30);
    a->start(LuAbstractAnimation::DeleteWhenStopped);
    // The second frame passes 30 ms, and the delete must be done by the time run returns.
    frames.run(32);
    EXPECT_TRUE(destroyed);

    // Destroying a running animation takes it off the driver.
    auto* b = new Recorder;
    b->setDuration(500);
    b->start();
    frames.frame();
    EXPECT_TRUE(LuAnimationDriver::instance().isRunning(b));
    delete b;
    EXPECT_FALSE(LuAnimationDriver::instance().isRunning(b));
    frames.frame(); // must not touch the deleted animation
}

TEST(AbstractAnimation, ZeroDurationStopsAtOnce)
{
    VirtualFrames frames;
    bool destroyed = false;
    auto* a = new Recorder(&destroyed);
    // No duration is set, so the start reaches the end by itself. The object lives on until the
    // next frame, which keeps the state check below valid.
    a->start(LuAbstractAnimation::DeleteWhenStopped);
    EXPECT_FALSE(destroyed) << "deletion waits for the driver's next tick";
    EXPECT_EQ(a->state(), LuAbstractAnimation::Stopped);
    frames.frame();
    EXPECT_TRUE(destroyed);
}

} // namespace
