// Advances the frames of animated images shown by frame items: one shared timer whose
// interval is the smallest time left until any image's next frame. Each image is advanced
// once however many items show it (cached images are shared).
#pragma once
#include <vector>

#include "uitoolkit/animation/LuTimer.h"
#include "uitoolkit/resources/LuImage.h"

class LuGraphicsItem;

class LuImageAnimator {
public:
    static LuImageAnimator& instance();

    // `item` shows `image`; images with fewer than two frames are ignored.
    void add(LuGraphicsItem* item, const LuImage& image);
    // Forgets every image of the item (destroyed, or its image replaced).
    void remove(LuGraphicsItem* item);
    bool isAnimating(const LuImage& image) const;
    // The interval the shared timer runs with (-1 while nothing animates).
    int interval() const { return timer_.interval(); }

    // The timer's handler: advances the images whose frame time is over, using the
    // animation driver's tick source (tests step a virtual clock and call this).
    void tick();

private:
    LuImageAnimator();
    struct Entry {
        LuImage image;
        std::vector<LuGraphicsItem*> items;
        long long remaining; // ms until the next frame
    };
    void restart();
    std::vector<Entry> entries_;
    LuTimer timer_;
    unsigned long long lastTick_ = 0;
};
