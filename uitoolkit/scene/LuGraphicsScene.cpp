/*
 * Holds the top-level items of a scene, an index over its items and the focus, grab, drag and
 * hover state, and paints the item trees with GDI+. Adding or removing an item changes the
 * top-level list and the scene pointer of its whole subtree, while itemLeaving clears the state
 * that still refers to a departing item. Repaint requests gather in one pending rectangle and go
 * on to the views. Rendering walks the sorted top-level items and recurses, each parent before its
 * children, passing the accumulated opacity down.
 */
#include "uitoolkit/scene/LuGraphicsScene.h"

#include <algorithm>
#include <cmath>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/events/LuDefaultHandlers.h"
#include "uitoolkit/events/LuEventDispatch.h"
#include "uitoolkit/events/LuEvents.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsSceneIndex.h"
#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsScene, LuRttiObject, luTag('L', 'u', 'G', 'S'))

LuGraphicsScene::LuGraphicsScene()
    : index_(new LuGraphicsSceneLinearIndex()), handler_(new LuDefaultSceneEventHandler())
{}

LuGraphicsScene::~LuGraphicsScene()
{
    // The loop relies on each item's destructor taking the item out of topLevel_; otherwise it
    // would not end.
    if (flags_ & DeleteItemsOnDestroy) {
        while (!topLevel_.empty()) delete topLevel_.back();
    } else {
        // Iterates over a copy because removeTopLevel erases from topLevel_. The items live on
        // without a scene.
        std::vector<LuGraphicsItem*> tops = topLevel_;
        for (LuGraphicsItem* t : tops) {
            removeTopLevel(t);
            t->setSceneRecursive(nullptr);
        }
    }
    // Deleted last, because itemLeaving still needs the index while items depart.
    delete handler_;
    delete index_;
}

void LuGraphicsScene::addItem(LuGraphicsItem* item)
{
    if (!item) return;
    if (item->parent_) {
        item->setParentItem(nullptr); // top-level in its own scene
        if (item->scene_ == this) return;
    }
    if (item->scene_ == this) return;
    // Leaves the other scene's list first, so that two scenes never list the same item.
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
    // Requested while the item still belongs to this scene; after the detach it has none to ask.
    // The item itself is not deleted.
    item->requestSceneUpdate();
    removeTopLevel(item);
    item->setSceneRecursive(nullptr);
}

void LuGraphicsScene::addTopLevel(LuGraphicsItem* item)
{
    // The counter is not wound back on removal, so an item removed and added again ranks behind
    // those already listed at the same z-value.
    item->siblingIndex_ = nextTopIndex_++;
    topLevel_.push_back(item);
    topLevelDirty_ = true;
}

void LuGraphicsScene::removeTopLevel(LuGraphicsItem* item)
{
    topLevel_.erase(std::remove(topLevel_.begin(), topLevel_.end(), item), topLevel_.end());
    item->siblingIndex_ = -1;
}

// Sorts lazily, on the first call after an addition; removal keeps the order and needs no new
// sort. The result refers to the live list, so adding or removing top-level items invalidates a
// running iteration.
const std::vector<LuGraphicsItem*>& LuGraphicsScene::topLevelItems() const
{
    if (topLevelDirty_) {
        std::stable_sort(topLevel_.begin(), topLevel_.end(), LuGraphicsItem::paintsBefore);
        topLevelDirty_ = false;
    }
    return topLevel_;
}

void LuGraphicsScene::itemEntered(LuGraphicsItem* item)
{
    index_->addItem(item);
}

// Drops the raw pointers to the item without sending it any event, so that later input cannot
// reach it through them.
void LuGraphicsScene::itemLeaving(LuGraphicsItem* item)
{
    index_->removeItem(item);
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

namespace {
// Parent first, then each child's subtree: A with children B and C, where B has child D, gives A,
// B, D, C.
void walk(LuGraphicsItem* item, std::vector<LuGraphicsItem*>& out)
{
    out.push_back(item);
    for (LuGraphicsItem* c : item->childItems()) walk(c, out);
}
} // namespace

std::vector<LuGraphicsItem*> LuGraphicsScene::itemsInPaintingOrder() const
{
    std::vector<LuGraphicsItem*> out;
    for (LuGraphicsItem* t : topLevelItems()) walk(t, out);
    return out;
}

void LuGraphicsScene::setFocusItem(LuGraphicsItem* item)
{
    if (item && item->scene_ != this) return;
    if (item == focus_) return;
    // Focus handlers may delete either item or the scene, hence the guards. focus_ changes before
    // the focus-out event, so a handler already sees the new state. If that handler moves the
    // focus elsewhere, focus_ no longer equals now and the outdated focus-in is not sent. A null
    // item just clears the focus.
    LuGuardedPtr<LuGraphicsItem> old(focus_);
    LuGuardedPtr<LuGraphicsItem> now(item);
    LuGuardedPtr<LuGraphicsScene> alive(this);
    focus_ = item;
    if (old) {
        LuFocusOutEvent out;
        out.item = old.get();
        luSendToItem(old.get(), &out);
    }
    if (alive && now && focus_ == now.get()) {
        LuFocusInEvent in;
        in.item = now.get();
        luSendToItem(now.get(), &in);
    }
}

void LuGraphicsScene::setEventHandler(LuSceneEventHandler* handler)
{
    // Without this test, setting the current handler again would delete it and keep the dangling
    // pointer.
    if (handler == handler_) return;
    delete handler_;
    handler_ = handler;
}

void LuGraphicsScene::addView(LuSceneUpdateListener* view)
{
    // Registering a view twice would notify it twice for each update. The scene does not own its
    // views.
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

void LuGraphicsScene::render(LuPainter* painter, const LuRectF& exposed, const LuTransform& viewTransform,
                             double opacity)
{
    if (!painter || exposed.isEmpty()) return;
    Gdiplus::GraphicsState outer = painter->save();
    // With the identity transform, the visible clip bounds come back in target coordinates, the
    // same space as exposed.
    painter->setTransform(LuTransform());
    // A clip costs every later fill (half again under Wine): set it only when the exposed
    // rectangle leaves part of the target out.
    Gdiplus::RectF visible;
    painter->graphics()->GetVisibleClipBounds(&visible);
    // On an 800 by 600 target, an exposed width of 800 and height of 600 from the origin sets no
    // clip; a width of 400 does.
    if (!(exposed.x <= visible.X && exposed.y <= visible.Y && exposed.right() >= visible.X + visible.Width &&
          exposed.bottom() >= visible.Y + visible.Height))
        painter->clipTo(exposed);
    for (LuGraphicsItem* top : topLevelItems()) paintItem(top, painter, exposed, viewTransform, opacity);
    painter->restore(outer);
}

namespace {

void setClip(LuPainter* painter, const LuGraphicsItem* item, bool useRegion)
{
    const std::vector<LuRectF>& region = item->clipRegion();
    if (useRegion && !region.empty()) {
        Gdiplus::Region r;
        // A new GDI+ region is infinite, so without this the union would cover everything. The
        // rectangles are in item coordinates, since the caller has already set the item's
        // transform.
        r.MakeEmpty();
        for (const LuRectF& rect : region) r.Union(luToGdi(rect));
        painter->graphics()->SetClip(&r, Gdiplus::CombineModeIntersect);
    } else {
        painter->clipTo(item->paintedRect());
    }
}

// Paints the item's own content at the given opacity into an off-screen ARGB bitmap of its
// size and draws that with the opacity as alpha factor.
void paintTranslucent(LuGraphicsItem* item, LuPainter* painter, const LuStyleOption& option)
{
    const LuRectF extent = item->paintedRect();
    // Rounded up so that a fractional edge keeps its pixel: a width of 10.2 gives an 11 pixel
    // layer.
    const int w = static_cast<int>(std::ceil(extent.width));
    const int h = static_cast<int>(std::ceil(extent.height));
    if (w <= 0 || h <= 0) return;
    Gdiplus::Bitmap layer(w, h, PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&layer);
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        LuPainter inner(&g);
        // Moves the extent's top left corner to pixel (0, 0), wherever it lies in item
        // coordinates.
        inner.setTransform(LuTransform::fromTranslate(-extent.x, -extent.y));
        item->paint(&inner, &option);
    }
    // Only alpha is scaled: at opacity 0.5 an alpha of 200 becomes 100.
    Gdiplus::ColorMatrix cm = {{{1, 0, 0, 0, 0},
                                {0, 1, 0, 0, 0},
                                {0, 0, 1, 0, 0},
                                {0, 0, 0, static_cast<Gdiplus::REAL>(option.opacity), 0},
                                {0, 0, 0, 0, 1}}};
    Gdiplus::ImageAttributes attrs;
    attrs.SetColorMatrix(&cm, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
    Gdiplus::RectF dest(static_cast<Gdiplus::REAL>(extent.x), static_cast<Gdiplus::REAL>(extent.y),
                        static_cast<Gdiplus::REAL>(w), static_cast<Gdiplus::REAL>(h));
    painter->graphics()->DrawImage(&layer, dest, 0, 0, static_cast<Gdiplus::REAL>(w), static_cast<Gdiplus::REAL>(h),
                                   Gdiplus::UnitPixel, &attrs);
}

} // namespace

void LuGraphicsScene::paintItem(LuGraphicsItem* item, LuPainter* painter, const LuRectF& exposed,
                                const LuTransform& view, double parentOpacity)
{
    // Returning here also skips the whole subtree, whatever the children's own visibility. The
    // same holds for zero opacity below.
    if (!item->isVisible()) return;
    // Opacity multiplies down the tree: 0.5 inside a parent at 0.5 paints at 0.25. Each item is
    // blended separately, so overlapping children show through one another.
    const double opacity = item->opacity() * parentOpacity;
    if (luFuzzyIsZero(opacity)) return;
    const LuTransform t = view.isIdentity() ? item->sceneTransform() : item->sceneTransform() * view;
    const LuRectF extent = item->paintedRect();
    // Tests this item's own extent only; children may reach beyond it and are tested in their own
    // calls.
    const bool meets = t.mapRect(extent).intersects(exposed);
    bool saved = false;
    Gdiplus::GraphicsState state = 0;
    if (!item->hasFlag(LuGraphicsItem::ItemHasNoContents) && meets) {
        painter->setTransform(t);
        if (item->hasFlag(LuGraphicsItem::ItemClipsToShape)) {
            state = painter->save();
            saved = true;
            setClip(painter, item, true);
        }
        LuStyleOption option{exposed, opacity};
        if (luFuzzyEqual(opacity, 1.0))
            item->paint(painter, &option);
        else
            paintTranslucent(item, painter, option);
        if (saved) {
            // The shape clip covers the item's own painting only.
            painter->restore(state);
            saved = false;
        }
    }
    const std::vector<LuGraphicsItem*>& children = item->childItems();
    const bool clipsChildren = item->hasFlag(LuGraphicsItem::ItemClipsChildrenToShape);
    // When children are clipped to an extent outside the exposed area, none can show, so the
    // subtree is skipped. Otherwise they are visited even if the parent itself is not exposed.
    if (!children.empty() && (!clipsChildren || meets)) {
        if (clipsChildren) {
            state = painter->save();
            saved = true;
            // Needed again because an item without contents skipped the earlier call, and clipTo
            // takes the extent in item coordinates.
            painter->setTransform(t);
            painter->clipTo(extent);
        }
        for (LuGraphicsItem* c : children) paintItem(c, painter, exposed, view, opacity);
    }
    // Lifts the children's clip so that it does not cut off the next sibling.
    if (saved) painter->restore(state);
}
