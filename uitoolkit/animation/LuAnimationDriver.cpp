/*
 * Advances animations from two timers over three lists of raw pointers. A started animation waits
 * in pending_ until activatePending moves it to running_, which advanceFrame then steps by the
 * elapsed time; doomed_ holds those queued for deletion. The lists do not keep an animation alive,
 * so its destructor has to call forget.
 */
#include "uitoolkit/animation/LuAnimationDriver.h"

#include <algorithm>
#include <cmath>

#include "uitoolkit/animation/LuAbstractAnimation.h"
#include "uitoolkit/animation/LuTickSource.h"

LuAnimationDriver::LuAnimationDriver()
{
    frameTimer_.connectTimeout(this, [this] { advanceFrame(); });
    pendingTimer_.connectTimeout(this, [this] { activatePending(); });
}

LuAnimationDriver& LuAnimationDriver::instance()
{
    static LuAnimationDriver driver;
    return driver;
}

void LuAnimationDriver::setTickSource(LuTickSource* source)
{
    // Not owned, so the source must stay valid while set. The last tick is read again because two
    // clocks need not share a zero point.
    source_ = source;
    lastTick_ = tickSource().nowMs();
}

LuTickSource& LuAnimationDriver::tickSource() const
{
    return source_ ? *source_ : LuTickSource::system();
}

void LuAnimationDriver::registerAnimation(LuAbstractAnimation* a)
{
    if (isRunning(a)) return;
    pending_.push_back(a);
    pendingTimer_.start(0);
}

void LuAnimationDriver::unregisterAnimation(LuAbstractAnimation* a)
{
    pending_.erase(std::remove(pending_.begin(), pending_.end(), a), pending_.end());
    auto it = std::find(running_.begin(), running_.end(), a);
    if (it != running_.end()) running_.erase(it);
    // This timer serves deletions too, so it keeps going while doomed_ has entries.
    if (pending_.empty() && doomed_.empty()) pendingTimer_.stop();
    if (running_.empty()) frameTimer_.stop();
}

bool LuAnimationDriver::isRunning(const LuAbstractAnimation* a) const
{
    return std::find(running_.begin(), running_.end(), a) != running_.end() ||
           std::find(pending_.begin(), pending_.end(), a) != pending_.end();
}

void LuAnimationDriver::scheduleDelete(LuAbstractAnimation* a)
{
    if (std::find(doomed_.begin(), doomed_.end(), a) == doomed_.end()) doomed_.push_back(a);
    pendingTimer_.start(0);
}

void LuAnimationDriver::forget(LuAbstractAnimation* a)
{
    doomed_.erase(std::remove(doomed_.begin(), doomed_.end(), a), doomed_.end());
    unregisterAnimation(a);
}

void LuAnimationDriver::activatePending()
{
    pendingTimer_.stop();
    std::vector<LuAbstractAnimation*> doomed;
    // Each delete calls back into forget, which erases from doomed_; swapping first keeps the list
    // walked here untouched.
    doomed.swap(doomed_);
    for (LuAbstractAnimation* a : doomed) {
        // Restarted after the stop that doomed it: it lives on.
        if (a->state() == LuAbstractAnimation::Stopped) delete a;
    }
    if (pending_.empty()) return;
    // If others are already running, lastTick_ stays as it is: with the last frame at 1000, a join
    // at 1010 and the next frame at 1016, the newcomer moves 16 ms, not 6.
    const bool wasIdle = running_.empty();
    running_.insert(running_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    if (wasIdle) {
        // Time counts from the moment the first animation joined, not from the last frame
        // of an earlier, long finished run.
        lastTick_ = tickSource().nowMs();
        frameTimer_.start(kFrameMs);
    }
}

void LuAnimationDriver::advanceFrame()
{
    const uint64_t now = tickSource().nowMs();
    uint64_t elapsed = now >= lastTick_ ? now - lastTick_ : 0;
    // Rounds to whole milliseconds: 16 ms becomes 3, and 2 ms becomes 0, which skips the frame.
    if (slow_) elapsed = static_cast<uint64_t>(std::llround(static_cast<double>(elapsed) / 5.0));
    lastTick_ = now;
    if (elapsed == 0) return;
    const int step = static_cast<int>(std::min<uint64_t>(elapsed, 0x3fffffff));
    // An update may stop, start or destroy animations: walk a copy and skip the ones gone.
    const std::vector<LuAbstractAnimation*> frame = running_;
    for (LuAbstractAnimation* a : frame) {
        // Compares addresses only, so an animation destroyed earlier in this frame is not
        // dereferenced.
        if (std::find(running_.begin(), running_.end(), a) == running_.end()) continue;
        const int t =
            a->direction() == LuAbstractAnimation::Backward ? a->currentTime() - step : a->currentTime() + step;
        a->setCurrentTime(t);
    }
}
