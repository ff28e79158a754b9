/*
 * Keeps the top-level items of a scene in painting order, tracks the focus, grab, drag and hover
 * items, and paints the tree. Entering items reach the index through itemEntered; itemLeaving
 * takes them out again and drops the scene's raw pointers to them. Painting and hit tests start
 * from topLevelItems, which sorts lazily after an addition. Event handlers and paint operations
 * may change or destroy what the scene is working on, so setFocusItem and render hold guarded
 * pointers and check again after such calls.
 */
#include "uitoolkit/scene/LuGraphicsScene.h"

#include <algorithm>
#include <cmath>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuDefaultHandlers.h"
#include "uitoolkit/scene/LuEventDispatch.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsSceneIndex.h"
#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsScene, LuRttiObject, luTag('L', 'u', 'G', 'S'))

LuGraphicsScene::LuGraphicsScene()
    : index_(new LuGraphicsSceneLinearIndex()), handler_(new LuDefaultSceneEventHandler())
{}

LuGraphicsScene::~LuGraphicsScene()
{
    // The loop relies on a deleted item taking itself out of topLevel_; otherwise it would not
    // end.
    if (flags_ & DeleteItemsOnDestroy) {
        while (!topLevel_.empty()) delete topLevel_.back();
    } else {
        // removeTopLevel erases from topLevel_, so the walk runs over a copy.
        std::vector<LuGraphicsItem*> tops = topLevel_;
        for (LuGraphicsItem* t : tops) {
            removeTopLevel(t);
            t->setSceneRecursive(nullptr);
        }
    }
    // Deleted after the items have left, because itemLeaving still calls the index.
    delete handler_;
    delete index_;
}

void LuGraphicsScene::addItem(LuGraphicsItem* item)
{
    if (!item) return;
    if (item->parent_) {
        item->setParentItem(nullptr); // top-level in its own scene
        // An item detached from a parent in this scene is already top-level here; going on would
        // list it twice.
        if (item->scene_ == this) return;
    }
    if (item->scene_ == this) return;
    if (item->scene_) {
        item->scene_->removeTopLevel(item);
        item->setSceneRecursive(nullptr);
    }
    item->setSceneRecursive(this);
    addTopLevel(item);
    item->requestSceneUpdate();
}

void LuGraphicsScene::removeItem(LuGraphicsItem* item)
{
    if (!item || item->scene_ != this) return;
    if (item->parent_) item->setParentItem(nullptr);
    // Requested while the item still has its scene and its place, so that the area it leaves gets
    // repainted.
    item->requestSceneUpdate();
    removeTopLevel(item);
    item->setSceneRecursive(nullptr);
}

void LuGraphicsScene::addTopLevel(LuGraphicsItem* item)
{
    item->siblingIndex_ = nextTopIndex_++;
    topLevel_.push_back(item);
    topLevelDirty_ = true;
}

void LuGraphicsScene::removeTopLevel(LuGraphicsItem* item)
{
    // Erasing keeps the order of the rest, so the dirty flag stays as it is.
    topLevel_.erase(std::remove(topLevel_.begin(), topLevel_.end(), item), topLevel_.end());
    item->siblingIndex_ = -1;
}

const std::vector<LuGraphicsItem*>& LuGraphicsScene::topLevelItems() const
{
    if (topLevelDirty_) {
        // Stable, so items that paintsBefore ranks as equal keep the order they had.
        std::stable_sort(topLevel_.begin(), topLevel_.end(), LuGraphicsItem::paintsBefore);
        topLevelDirty_ = false;
    }
    return topLevel_;
}

void LuGraphicsScene::itemEntered(LuGraphicsItem* item)
{
    index_->addItem(item);
}

void LuGraphicsScene::itemLeaving(LuGraphicsItem* item)
{
    // The running paint walk may still hold this pointer on its stack; the set lets it recognise
    // the entry by address without touching the item.
    if (painting_) leftWhilePainting_.insert(item);
    index_->removeItem(item);
    // The pointers are just cleared: no focus-out or other event goes to the leaving item from
    // here.
    if (focus_ == item) focus_ = nullptr;
    if (grabber_ == item) grabber_ = nullptr;
    if (drag_ == item) drag_ = nullptr;
    hoverStack_.erase(std::remove(hoverStack_.begin(), hoverStack_.end(), item), hoverStack_.end());
}

std::vector<LuGraphicsItem*> LuGraphicsScene::itemsAt(const LuPointF& scenePos) const
{
    return index_->itemsAt(this, scenePos);
}

LuGraphicsItem* LuGraphicsScene::itemAt(const LuPointF& scenePos) const
{
    std::vector<LuGraphicsItem*> items = itemsAt(scenePos);
    return items.empty() ? nullptr : items.front();
}

std::vector<LuGraphicsItem*> LuGraphicsScene::itemsInPaintingOrder() const
{
    std::vector<LuGraphicsItem*> out;
    const std::vector<LuGraphicsItem*>& tops = topLevelItems();
    // Pushed in reverse so that the first item is popped first. With tops A, B and children a1, a2
    // of A the result is A, a1, a2, B.
    std::vector<LuGraphicsItem*> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        LuGraphicsItem* i = stack.back();
        stack.pop_back();
        out.push_back(i);
        const std::vector<LuGraphicsItem*>& kids = i->childItems();
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

void LuGraphicsScene::setFocusItem(LuGraphicsItem* item)
{
    if (item && item->scene_ != this) return;
    if (item == focus_) return;
    LuGuardedPtr<LuGraphicsItem> old(focus_);
    LuGuardedPtr<LuGraphicsItem> now(item);
    LuGuardedPtr<LuGraphicsScene> alive(this);
    // Set before the events go out, so a handler that asks for the focus item already sees the new
    // one.
    focus_ = item;
    if (old) {
        LuFocusOutEvent out;
        out.item = old.get();
        luSendToItem(old.get(), &out);
    }
    // The focus-out handler may destroy the scene or the new item, or move the focus. If it moved
    // the focus to C while this call was giving it to B, focus_ is C here and B gets no focus-in.
    if (alive && now && focus_ == now.get()) {
        LuFocusInEvent in;
        in.item = now.get();
        luSendToItem(now.get(), &in);
    }
}

void LuGraphicsScene::addView(LuSceneUpdateListener* view)
{
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void LuGraphicsScene::removeView(LuSceneUpdateListener* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void LuGraphicsScene::update(const LuRectF& sceneRect)
{
    if (sceneRect.isEmpty()) return;
    pending_ = pending_.united(sceneRect);
    // Views get just the new rectangle; the union stays in pending_ until takePendingUpdate.
    for (LuSceneUpdateListener* v : views_) v->sceneUpdateRequested(sceneRect);
}

LuRectF LuGraphicsScene::takePendingUpdate()
{
    LuRectF r = pending_;
    pending_ = LuRectF{};
    return r;
}

void LuGraphicsScene::itemChanged(LuGraphicsItem*, int)
{}

// --- Painting ---

namespace {
// Painting passes of every scene: an item painted in this pass is not painted again in it.
uint32_t g_paintPass = 0;
} // namespace

void LuGraphicsScene::render(LuPainter* painter, const LuRectF& exposed, const LuTransform& viewTransform,
                             double opacity)
{
    if (!painter || exposed.isEmpty()) return;
    const int outer = painter->save();
    // The painter's restore brings back the clip but not transform or opacity, so both are kept
    // here and put back at the end.
    const LuTransform outerTransform = painter->transform();
    const double outerOpacity = painter->opacity();
    // `exposed` is in view coordinates, and clipTo maps through the current transform, hence the
    // identity.
    painter->setTransform(LuTransform());
    painter->clipTo(exposed);
    const uint32_t pass = ++g_paintPass;
    // A count rather than a flag: a paint operation may render the same scene again, and the set
    // of departed items must last until the outermost pass ends.
    ++painting_;
    LuGuardedPtr<LuGraphicsScene> alive(this);

    // The walk keeps its own stack (deep trees) of items still to paint, each with the parent
    // it had when its parent was reached: a paint operation may delete, move or reparent any
    // item, so an entry is checked before use. Entries without an item restore the clip.
    struct Entry {
        LuGraphicsItem* item;
        LuGraphicsItem* parent;
        double parentOpacity;
        int restoreTo;
    };
    std::vector<Entry> stack;
    const std::vector<LuGraphicsItem*>& tops = topLevelItems();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) stack.push_back(Entry{*it, nullptr, opacity, -1});
    auto gone = [this](LuGraphicsItem* item) { return !leftWhilePainting_.empty() && leftWhilePainting_.count(item); };
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        if (!e.item) {
            painter->restore(e.restoreTo);
            continue;
        }
        LuGraphicsItem* item = e.item;
        // gone() must come first: it compares addresses only, while the other tests read the item,
        // which may have been destroyed.
        if (gone(item) || item->parent_ != e.parent || item->scene_ != this || item->paintPass_ == pass) continue;
        item->paintPass_ = pass;
        if (!item->isVisible()) continue;
        // Opacity multiplies down the tree: an item at 0.5 under a parent at 0.5 paints at 0.25.
        // Near zero, the children are skipped too, as they could not be more visible.
        const double itemOpacity = item->opacity() * e.parentOpacity;
        if (luFuzzyIsZero(itemOpacity)) continue;
        const LuTransform t = viewTransform.isIdentity() ? item->sceneTransform() : item->sceneTransform() * viewTransform;
        const LuRectF extent = item->paintedRect();
        const LuPixelRect& clip = painter->clipBounds();
        const LuRectF clipRect{static_cast<double>(clip.x0), static_cast<double>(clip.y0),
                               static_cast<double>(clip.x1 - clip.x0), static_cast<double>(clip.y1 - clip.y0)};
        const bool meets = !clip.isEmpty() && t.mapRect(extent).intersects(clipRect);
        if (!item->hasFlag(LuGraphicsItem::ItemHasNoContents) && meets) {
            painter->setTransform(t);
            painter->setOpacity(itemOpacity);
            int shape = -1;
            if (item->hasFlag(LuGraphicsItem::ItemClipsToShape)) {
                shape = painter->save();
                if (!item->clipRegion().empty())
                    painter->clipToRegion(item->clipRegion());
                else
                    painter->clipTo(extent);
            }
            LuStyleOption option{exposed, itemOpacity};
            item->paint(painter, &option);
            // Merges what the item drew through a GDI+ layer before the clip changes or the next
            // item paints over it.
            painter->endItem();
            if (shape >= 0) painter->restore(shape); // the shape clip covers the item's own painting only
            // If painting destroyed the scene, no member may be read any more, not even the set
            // that gone() looks in.
            if (!alive) return;
            if (gone(item)) continue;
        }
        const bool clipsChildren = item->hasFlag(LuGraphicsItem::ItemClipsChildrenToShape);
        if (clipsChildren && !meets) continue;
        // Read after paint(), so children added or removed by it are taken as they are now.
        const std::vector<LuGraphicsItem*>& children = item->childItems();
        if (children.empty()) continue;
        // A subtree wholly outside the clip paints nothing.
        if (!clipsChildren && !t.mapRect(extent.united(item->coveringChildrenRect())).intersects(clipRect)) continue;
        if (clipsChildren) {
            // Pushed below the children, so it is popped, and the clip restored, once the whole
            // subtree is done.
            stack.push_back(Entry{nullptr, nullptr, 0, painter->save()});
            painter->setTransform(t);
            painter->clipTo(extent);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(Entry{*it, item, itemOpacity, -1});
    }
    if (--painting_ == 0) leftWhilePainting_.clear();
    painter->restore(outer);
    painter->setTransform(outerTransform);
    painter->setOpacity(outerOpacity);
}
