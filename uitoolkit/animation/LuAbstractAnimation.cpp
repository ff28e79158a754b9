/*
 * Keeps an animation's time and state, and ties it to a target item and to the driver. State
 * changes go through setState, which joins or leaves the driver; the driver's frames then call
 * setCurrentTime, which works out the loop and loop time for the subclass hook. Reaching the end
 * calls stop from inside that same call.
 */
#include "uitoolkit/animation/LuAbstractAnimation.h"

#include <algorithm>

#include "uitoolkit/animation/LuAnimationDriver.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

LU_IMPLEMENT_ABSTRACT_CLASS(LuAbstractAnimation, LuRttiObject, luTag('L', 'A', 'n', 'A'))

LuAbstractAnimation::~LuAbstractAnimation()
{
    if (LuGraphicsItem* item = target_.get()) item->removeBoundLink(this);
    LuAnimationDriver::instance().forget(this);
}

void LuAbstractAnimation::setTargetItem(LuGraphicsItem* item)
{
    LuGraphicsItem* old = target_.get();
    if (old == item) return;
    if (old) old->removeBoundLink(this);
    target_ = item;
    if (item) item->addBoundLink(this);
}

LuGraphicsItem* LuAbstractAnimation::targetItem() const
{
    return target_.get();
}

void LuAbstractAnimation::boundItemDestroyed(LuGraphicsItem* item)
{
    if (target_.get() != item) return;
    // Detached first, so updateState already sees a null target when stop runs it.
    target_ = nullptr;
    stop();
}

int LuAbstractAnimation::totalDuration() const
{
    // Tested before the endless case: a duration of 0 that loops forever totals 0, so it ends at
    // once.
    if (duration_ <= 0) return duration_;
    if (loopCount_ < 0) return -1;
    return duration_ * loopCount_;
}

void LuAbstractAnimation::start(DeletionPolicy policy)
{
    if (state_ == Running) return;
    deleteWhenStopped_ = policy == DeleteWhenStopped;
    setState(Running);
}

void LuAbstractAnimation::pause()
{
    if (state_ == Running) setState(Paused);
}

void LuAbstractAnimation::resume()
{
    if (state_ == Paused) setState(Running);
}

void LuAbstractAnimation::stop()
{
    setState(Stopped);
}

void LuAbstractAnimation::setCurrentTime(int ms)
{
    const int total = totalDuration();
    int t = std::max(ms, 0);
    if (total != -1) t = std::min(t, total);
    currentTime_ = t;
    currentLoop_ = duration_ > 0 ? t / duration_ : 0;
    // The very end belongs to the last loop: with duration 100 and 3 loops, t = 300 divides to
    // loop 3 and becomes loop 2 at time 100.
    if (currentLoop_ == loopCount_) {
        currentLoopTime_ = duration_;
        currentLoop_ = loopCount_ - 1;
    } else if (duration_ <= 0) {
        currentLoopTime_ = 0;
    } else if (direction_ == Backward) {
        // Going backward, a boundary is the end of the earlier loop: with duration 100, t = 200
        // gives loop 1 at time 100, not loop 2 at 0.
        currentLoopTime_ = ((t - 1) % duration_) + 1;
        if (t == 0) currentLoopTime_ = 0;
        if (currentLoopTime_ == duration_) --currentLoop_;
    } else {
        currentLoopTime_ = t % duration_;
    }
    updateCurrentTime(currentLoopTime_);
    if (state_ == Stopped) return;
    if ((direction_ == Forward && total != -1 && t >= total) || (direction_ == Backward && t <= 0)) stop();
}

void LuAbstractAnimation::setState(State s)
{
    if (s == state_ || loopCount_ == 0) return;
    const State old = state_;
    LuAnimationDriver& driver = LuAnimationDriver::instance();
    const bool startingFromStopped = old == Stopped;
    if (startingFromStopped) {
        const int total = totalDuration();
        if (direction_ == Backward)
            currentTime_ = loopCount_ == -1 ? duration_ : total;
        else
            currentTime_ = 0;
    }
    // Set before setCurrentTime below, which may call stop: that nested call must find the new
    // state to leave the driver again.
    state_ = s;
    if (s == Running) driver.registerAnimation(this);
    if (old == Running) driver.unregisterAnimation(this);
    if (startingFromStopped) {
        // Show the start value at once, without waiting for the first frame.
        setCurrentTime(currentTime_);
        if (state_ != s) return; // a zero-length animation finishes right here
    }
    updateState(s, old);
    if (s == Stopped && deleteWhenStopped_) driver.scheduleDelete(this);
}
