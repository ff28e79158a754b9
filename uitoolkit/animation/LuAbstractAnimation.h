// The time keeping of an animation: state, current time within loops, direction, loop count.
// Running animations advance together on the process-wide driver (LuAnimationDriver).
#pragma once
#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/core/LuRtti.h"
#include "uitoolkit/scene/LuItemDependent.h"

class LuGraphicsItem;

class LuAbstractAnimation : public LuRttiObject, public LuItemBoundLink {
    LU_DECLARE_CLASS(LuAbstractAnimation)

    enum State { Stopped = 0, Paused = 1, Running = 2 };
    enum Direction { Forward = 0, Backward = 1 };
    enum DeletionPolicy { KeepWhenStopped = 0, DeleteWhenStopped = 1 };

    LuAbstractAnimation() = default;
    ~LuAbstractAnimation() override; // a running animation leaves the driver

    void start(DeletionPolicy policy = KeepWhenStopped);
    void pause();
    void resume();
    void stop();

    State state() const { return state_; }
    Direction direction() const { return direction_; }
    void setDirection(Direction d) { direction_ = d; }
    int duration() const { return duration_; }
    void setDuration(int ms) { duration_ = ms < 0 ? 0 : ms; }
    int loopCount() const { return loopCount_; }
    void setLoopCount(int n) { loopCount_ = n; }
    // duration x loop count; -1 when looping forever (the duration when it is 0 or less).
    int totalDuration() const;
    int currentTime() const { return currentTime_; }
    int currentLoop() const { return currentLoop_; }
    int currentLoopTime() const { return currentLoopTime_; }

    // The item the animation belongs to: the item lists it, and destroying the item stops
    // the animation and detaches it.
    void setTargetItem(LuGraphicsItem* item);
    LuGraphicsItem* targetItem() const;
    void boundItemDestroyed(LuGraphicsItem* item) override;

    // Moves to a time (clamped to 0..total), works out loop and loop time, updates, and stops
    // a forward animation at its end or a backward one at 0.
    void setCurrentTime(int ms);

protected:
    // The loop time changed (the variant animation computes its value here).
    virtual void updateCurrentTime(int loopTimeMs) { (void)loopTimeMs; }
    // Runs after the bookkeeping of every state change.
    virtual void updateState(State newState, State oldState)
    {
        (void)newState;
        (void)oldState;
    }

private:
    void setState(State s);

    State state_ = Stopped;
    Direction direction_ = Forward;
    int duration_ = 0;
    int loopCount_ = 1;
    int currentTime_ = 0;
    int currentLoop_ = 0;
    int currentLoopTime_ = 0;
    bool deleteWhenStopped_ = false;
    LuGuardedPtr<LuGraphicsItem> target_;
};
