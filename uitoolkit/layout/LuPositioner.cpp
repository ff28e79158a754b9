/*
 * Stacks children along one axis and sizes itself to the result. layout() does all the work: it
 * registers with children it has not met, places those that take part, then sets its own size.
 * Child changes come back through itemChanged() and itemNotify() and lead to another layout(),
 * while busy_ swallows the notifications that a running pass causes itself.
 */
#include "uitoolkit/layout/LuPositioner.h"

#include <algorithm>

#include "uitoolkit/core/LuDebug.h"
#include "uitoolkit/layout/LuAnchors.h"

LU_IMPLEMENT_CLASS(LuBasePositioner, LuGraphicsItem, luTag('L', 'u', 'B', 'P'))
LU_IMPLEMENT_CLASS(LuColumnPositioner, LuBasePositioner, luTag('L', 'u', 'C', 'P'))
LU_IMPLEMENT_CLASS(LuRowPositioner, LuBasePositioner, luTag('L', 'u', 'R', 'P'))

LuBasePositioner::LuBasePositioner(int orientation, LuGraphicsItem* parent)
    : LuGraphicsItem(parent), orientation_(orientation)
{
    setFlag(ItemHasNoContents);
}

LuBasePositioner::~LuBasePositioner()
{
    // The children hold a pointer to this object as their dependent, so it is withdrawn here,
    // before the base class destructors run.
    for (const Tracked& t : tracked_) t.item->removeDependent(this);
    tracked_.clear();
}

void LuBasePositioner::setSpacing(double s)
{
    if (luFuzzyEqual(s, spacing_)) return;
    spacing_ = s;
    layout();
}

void LuBasePositioner::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    LuGraphicsItem::itemChanged(change, newValue, oldValue);
    if (change == ChildRemovedChange) {
        LuGraphicsItem* child = newValue.toItem();
        // The removed child must stop reporting here and leave tracked_, or its later changes
        // would still rearrange this positioner. An added child needs no such step, because
        // layout() registers it.
        auto it = std::find_if(tracked_.begin(), tracked_.end(), [child](const Tracked& t) { return t.item == child; });
        if (it != tracked_.end()) {
            child->removeDependent(this);
            tracked_.erase(it);
        }
        layout();
    } else if (change == ChildAddedChange) {
        layout();
    }
}

void LuBasePositioner::itemNotify(LuGraphicsItem* item, int mask, const LuRectF&)
{
    if (mask & Destroyed) {
        tracked_.erase(
            std::remove_if(tracked_.begin(), tracked_.end(), [item](const Tracked& t) { return t.item == item; }),
            tracked_.end());
        item->removeDependent(this);
        return;
    }
    // Position is included so that a child moved by other code is put back in its place.
    if (mask & (Geometry | Position | Visibility)) layout();
}

void LuBasePositioner::layout()
{
    if (busy_ || isBeingDestroyed()) return;
    busy_ = true;
    std::vector<LuGraphicsItem*> children = childItems();
    // Equal sibling indexes keep the order in which childItems() returned them.
    std::stable_sort(children.begin(), children.end(), [](const LuGraphicsItem* a, const LuGraphicsItem* b) {
        return a->siblingIndex() < b->siblingIndex();
    });
    const bool column = orientation_ == Column;
    // Anchors along the stacking axis would compete with the positions set below. Those across it
    // are allowed, such as left in a column.
    const int forbidden = column ? (LuAnchors::Top | LuAnchors::Bottom | LuAnchors::VCenter | LuAnchors::Baseline)
                                 : (LuAnchors::Left | LuAnchors::Right | LuAnchors::HCenter);
    double running = 0;
    double cross = 0;
    bool any = false;
    bool badAnchors = false;
    for (LuGraphicsItem* child : children) {
        auto it = std::find_if(tracked_.begin(), tracked_.end(), [child](const Tracked& t) { return t.item == child; });
        if (it == tracked_.end()) {
            child->addDependent(this);
            tracked_.push_back(Tracked{child, true, false});
            // push_back() may move the vector's storage, so the iterator is taken anew.
            it = tracked_.end() - 1;
        } else {
            it->isNew = false;
        }
        // Children that are hidden or have no area stay tracked though they take no space;
        // becoming visible or gaining a size then triggers a layout.
        it->takesPart = child->isVisible() && !luFuzzyIsZero(child->width()) && !luFuzzyIsZero(child->height());
        // Tested first because anchors() would create an anchors object for a child that has none.
        // Hidden children are checked too, since this precedes the skip below.
        if (child->hasAnchors()) {
            LuAnchors* a = child->anchors();
            if ((a->usedLines() & forbidden) || a->fill() || a->centerIn()) badAnchors = true;
        }
        if (!it->takesPart) continue;
        any = true;
        if (column) {
            if (!luFuzzyEqual(child->y(), running)) child->setY(running);
            cross = std::max(cross, child->width());
            running += child->height() + spacing_;
        } else {
            if (!luFuzzyEqual(child->x(), running)) child->setX(running);
            cross = std::max(cross, child->height());
            running += child->width() + spacing_;
        }
    }
    // Every placed child adds a spacing after it, so the last one is taken off. Heights 10, 20 and
    // 30 with spacing 5 give positions 0, 15 and 40, running 75 and length 70. Without the test
    // for any, an empty positioner would get minus one spacing.
    const double length = any ? running - spacing_ : 0;
    if (column) {
        setSize(implicitWidth_ ? cross : width(), implicitHeight_ ? length : height());
    } else {
        setSize(implicitWidth_ ? length : width(), implicitHeight_ ? cross : height());
    }
    // Reported once per pass, however many children are concerned, and the layout is carried out
    // regardless.
    if (badAnchors)
        luDebug(column
                    ? L"Cannot specify top, bottom, verticalCenter, fill or centerIn anchors for items inside Column"
                    : L"Cannot specify left, right, horizontalCenter, fill or centerIn anchors for items inside Row");
    // Cleared after setSize(), so children that react to the new size, for example through anchors
    // across the axis, don't start a second pass.
    busy_ = false;
}
