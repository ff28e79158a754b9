// The one process-wide animation driver: a 16 ms frame timer advances every running
// animation by the time that passed on the tick source; animations that start join on the
// next zero-interval tick, so a frame's list never changes under it.
#pragma once
#include <cstdint>
#include <vector>

#include "uitoolkit/animation/LuTimer.h"

class LuAbstractAnimation;
class LuTickSource;

class LuAnimationDriver {
public:
    static constexpr int kFrameMs = 16;
    static LuAnimationDriver& instance();

    void registerAnimation(LuAbstractAnimation* a);
    void unregisterAnimation(LuAbstractAnimation* a);
    bool isRunning(const LuAbstractAnimation* a) const;
    // Deletes a stopped animation on the next zero-interval tick (never inside its own
    // state change).
    void scheduleDelete(LuAbstractAnimation* a);
    // Drops every reference to an animation that is being destroyed.
    void forget(LuAbstractAnimation* a);
    bool frameTimerActive() const { return frameTimer_.isActive(); }

    // Elapsed time runs five times slower while on.
    void setSlowMotion(bool on) { slow_ = on; }

    // Test seam: the clock frames read (null: the system tick count). Tests then run the two
    // timer handlers themselves instead of waiting for timer messages.
    void setTickSource(LuTickSource* source);
    LuTickSource& tickSource() const;
    void activatePending(); // the zero-interval tick
    void advanceFrame();    // the 16 ms frame

private:
    LuAnimationDriver();
    std::vector<LuAbstractAnimation*> running_;
    std::vector<LuAbstractAnimation*> pending_;
    std::vector<LuAbstractAnimation*> doomed_;
    LuTimer frameTimer_;
    LuTimer pendingTimer_;
    uint64_t lastTick_ = 0;
    bool slow_ = false;
    LuTickSource* source_ = nullptr;
};
