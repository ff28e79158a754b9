/*
 * Plays animated images by counting down, per distinct image, the milliseconds until its next
 * frame. Items that show the same decoded image share one entry, and an entry lives while it has
 * items. Adding, removing and ticking all end in restart(), which sets the timer to the nearest
 * deadline or stops it when no entry is left.
 */
#include "uitoolkit/resources/LuImageAnimator.h"

#include <algorithm>

#include "uitoolkit/animation/LuAnimationDriver.h"
#include "uitoolkit/animation/LuTickSource.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

namespace {
// Frames without a usable delay still advance, at the pace browsers use for them.
constexpr int kDefaultDelayMs = 100;

int delayOf(const LuImage& image, int frame)
{
    const int d = image.frameDelay(frame);
    return d > 0 ? d : kDefaultDelayMs;
}
} // namespace

LuImageAnimator::LuImageAnimator()
{
    timer_.connectTimeout(this, [this] { tick(); });
}

LuImageAnimator& LuImageAnimator::instance()
{
    static LuImageAnimator animator;
    return animator;
}

void LuImageAnimator::add(LuGraphicsItem* item, const LuImage& image)
{
    if (image.frameCount() < 2 || !item) return;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.image == image; });
    if (it == entries_.end()) {
        // Without this, the first tick would count the time spent idle as elapsed and skip frames.
        if (entries_.empty()) lastTick_ = LuAnimationDriver::instance().tickSource().nowMs();
        entries_.push_back(Entry{image, {item}, delayOf(image, image.activeFrame())});
    } else if (std::find(it->items.begin(), it->items.end(), item) == it->items.end()) {
        it->items.push_back(item);
    }
    restart();
}

void LuImageAnimator::remove(LuGraphicsItem* item)
{
    for (auto& e : entries_) e.items.erase(std::remove(e.items.begin(), e.items.end(), item), e.items.end());
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.items.empty(); }),
                   entries_.end());
    restart();
}

bool LuImageAnimator::isAnimating(const LuImage& image) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.image == image; });
}

void LuImageAnimator::tick()
{
    const unsigned long long now = LuAnimationDriver::instance().tickSource().nowMs();
    // The values are unsigned, so a clock that went backwards would otherwise give a huge
    // difference.
    const long long elapsed = now >= lastTick_ ? static_cast<long long>(now - lastTick_) : 0;
    lastTick_ = now;
    for (auto& e : entries_) {
        e.remaining -= elapsed;
        bool advanced = false;
        // A late tick may owe several frames.
        while (e.remaining <= 0) {
            LuImage img = e.image;
            img.setActiveFrame(img.activeFrame() + 1);
            // Adding the new frame's delay to the debt keeps the rhythm. With delays of 100, 200
            // and 300 ms, frame 0 just begun and 350 ms elapsed: -250, then frame 1 gives -50,
            // then frame 2 gives 250 and the loop ends. delayOf is always positive, so it does
            // end.
            e.remaining += delayOf(img, img.activeFrame());
            advanced = true;
        }
        if (advanced) {
            // Once per tick is enough, however many frames were passed.
            for (LuGraphicsItem* item : e.items) item->update();
        }
    }
    restart();
}

void LuImageAnimator::restart()
{
    if (entries_.empty()) {
        timer_.stop();
        return;
    }
    long long next = entries_.front().remaining;
    for (const auto& e : entries_) next = std::min(next, e.remaining);
    // The interval is kept at 1 ms or more.
    timer_.start(static_cast<int>(std::max<long long>(next, 1)));
}
