// Objects that follow an item's changes without owning it: the anchors of other items that
// refer to it, positioners tracking their children, and the item's own anchors.
#pragma once
#include "uitoolkit/core/LuGeometry.h"

class LuGraphicsItem;

class LuItemDependent {
public:
    // Masks of what changed.
    enum Mask : int { Geometry = 1, Visibility = 4, Destroyed = 16, Position = 32 };
    virtual ~LuItemDependent() = default;
    // `item` changed; oldGeometry is its (x, y, width, height) before the change.
    virtual void itemNotify(LuGraphicsItem* item, int mask, const LuRectF& oldGeometry) = 0;
};

// An object bound to an item that must let go when the item is destroyed (animations).
class LuItemBoundLink {
public:
    virtual ~LuItemBoundLink() = default;
    virtual void boundItemDestroyed(LuGraphicsItem* item) = 0;
};
