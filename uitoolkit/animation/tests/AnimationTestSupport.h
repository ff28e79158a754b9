// A virtual clock installed in the animation driver for one test, and a step helper that
// plays the driver's two timers by hand.
#pragma once
#include "uitoolkit/animation/LuAnimationDriver.h"
#include "uitoolkit/animation/LuTickSource.h"

class VirtualFrames {
public:
    VirtualFrames() { LuAnimationDriver::instance().setTickSource(&clock_); }
    ~VirtualFrames() { LuAnimationDriver::instance().setTickSource(nullptr); }
    // Joins animations that started, then lets `ms` pass as 16 ms frames (and a last short one).
    void run(int ms)
    {
        auto& d = LuAnimationDriver::instance();
        d.activatePending();
        while (ms > 0) {
            const int step = ms < LuAnimationDriver::kFrameMs ? ms : LuAnimationDriver::kFrameMs;
            clock_.advance(step);
            d.advanceFrame();
            d.activatePending();
            ms -= step;
        }
    }
    void frame() { run(LuAnimationDriver::kFrameMs); }
    LuVirtualClock& clock() { return clock_; }

private:
    LuVirtualClock clock_;
};
