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
    for (const auto& t : tracked_) t.first->removeDependent(this);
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
        auto it = tracked_.find(child);
        if (it != tracked_.end()) {
            child->removeDependent(this);
            tracked_.erase(it);
        }
        if (child == last_) last_ = nullptr;
        layout();
    } else if (change == ChildAddedChange) {
        if (!appendChild(newValue.toItem())) layout();
    }
}

void LuBasePositioner::itemNotify(LuGraphicsItem* item, int mask, const LuRectF&)
{
    if (mask & Destroyed) {
        tracked_.erase(item);
        if (item == last_) valid_ = false;
        item->removeDependent(this);
        return;
    }
    if (!(mask & (Geometry | Position | Visibility))) return;
    if (valid_ && item == last_)
        placeTail();
    else
        layout();
}

namespace {
int forbiddenLines(bool column)
{
    return column ? (LuAnchors::Top | LuAnchors::Bottom | LuAnchors::VCenter | LuAnchors::Baseline)
                  : (LuAnchors::Left | LuAnchors::Right | LuAnchors::HCenter);
}
bool hasBadAnchors(LuGraphicsItem* child, bool column)
{
    if (!child->hasAnchors()) return false;
    LuAnchors* a = child->anchors();
    return (a->usedLines() & forbiddenLines(column)) || a->fill() || a->centerIn();
}
void warnBadAnchors(bool column)
{
    luDebug(column ? L"Cannot specify top, bottom, verticalCenter, fill or centerIn anchors for items inside Column"
                   : L"Cannot specify left, right, horizontalCenter, fill or centerIn anchors for items inside Row");
}
} // namespace

bool LuBasePositioner::appendChild(LuGraphicsItem* child)
{
    // Only a child that comes after every laid-out one, while the last run's result holds.
    if (!valid_ || busy_ || isBeingDestroyed() || !child || child->siblingIndex() <= lastIndex_ ||
        tracked_.count(child))
        return false;
    const bool column = orientation_ == Column;
    if (last_) {
        const Tracked& t = tracked_[last_];
        if (t.takesPart) {
            beforeAny_ = true;
            beforeRunning_ += (column ? last_->height() : last_->width()) + spacing_;
            beforeCross_ = std::max(beforeCross_, column ? last_->width() : last_->height());
        }
    }
    child->addDependent(this);
    tracked_.emplace(child, Tracked{false});
    last_ = child;
    lastIndex_ = child->siblingIndex();
    placeTail();
    return true;
}

void LuBasePositioner::placeChild(LuGraphicsItem* child, bool column, double& running, double& cross) const
{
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

void LuBasePositioner::sizeToRun(bool column, bool any, double running, double cross)
{
    const double length = any ? running - spacing_ : 0;
    if (column)
        setSize(implicitWidth_ ? cross : width(), implicitHeight_ ? length : height());
    else
        setSize(implicitWidth_ ? length : width(), implicitHeight_ ? cross : height());
}

void LuBasePositioner::placeTail()
{
    if (busy_ || isBeingDestroyed() || !last_) return;
    busy_ = true;
    ++visits_;
    const bool column = orientation_ == Column;
    LuGraphicsItem* child = last_;
    Tracked& t = tracked_[child];
    t.takesPart = child->isVisible() && !luFuzzyIsZero(child->width()) && !luFuzzyIsZero(child->height());
    double running = beforeRunning_, cross = beforeCross_;
    bool any = beforeAny_;
    if (t.takesPart) {
        any = true;
        placeChild(child, column, running, cross);
    }
    sizeToRun(column, any, running, cross);
    if (hasBadAnchors(child, column)) warnBadAnchors(column);
    busy_ = false;
}

void LuBasePositioner::layout()
{
    if (busy_ || isBeingDestroyed()) return;
    busy_ = true;
    valid_ = false;
    // Insertion order: the children list keeps it apart from z-value reordering.
    std::vector<LuGraphicsItem*> children = childItems();
    auto byInsertion = [](const LuGraphicsItem* a, const LuGraphicsItem* b) {
        return a->siblingIndex() < b->siblingIndex();
    };
    if (!std::is_sorted(children.begin(), children.end(), byInsertion))
        std::stable_sort(children.begin(), children.end(), byInsertion);
    const bool column = orientation_ == Column;
    double running = 0;
    double cross = 0;
    bool any = false;
    bool badAnchors = false;
    last_ = nullptr;
    lastIndex_ = -1;
    for (LuGraphicsItem* child : children) {
        ++visits_;
        auto it = tracked_.find(child);
        if (it == tracked_.end()) {
            child->addDependent(this);
            it = tracked_.emplace(child, Tracked{false}).first;
        }
        beforeRunning_ = running;
        beforeCross_ = cross;
        beforeAny_ = any;
        last_ = child;
        lastIndex_ = child->siblingIndex();
        it->second.takesPart = child->isVisible() && !luFuzzyIsZero(child->width()) && !luFuzzyIsZero(child->height());
        if (hasBadAnchors(child, column)) badAnchors = true;
        if (!it->second.takesPart) continue;
        any = true;
        placeChild(child, column, running, cross);
    }
    sizeToRun(column, any, running, cross);
    if (badAnchors) warnBadAnchors(column);
    valid_ = true;
    busy_ = false;
}
