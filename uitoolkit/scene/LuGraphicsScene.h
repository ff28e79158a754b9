// LuGraphicsScene: the top-level items of one window, the hit-test index, the hover stack,
// focus and mouse-grab items, and the collection of update requests for its views.
// render() paints the tree depth first without recursion: invisible and fully transparent
// subtrees and subtrees outside the clip are skipped, the painter applies each item's opacity,
// items clip as their flags ask. A paint operation may delete, move or reparent items: the
// walk paints each item at most once and skips those that left their place.
#pragma once
#include <unordered_set>
#include <vector>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/core/LuRtti.h"

class LuGraphicsItem;
class LuGraphicsSceneIndex;
class LuPainter;
class LuSceneEventHandler;

// A view of the scene (the window host's LuGraphicsView): told about every update request.
class LuSceneUpdateListener {
public:
    virtual ~LuSceneUpdateListener() = default;
    virtual void sceneUpdateRequested(const LuRectF& sceneRect) = 0;
};

class LuGraphicsScene : public LuRttiObject {
    LU_DECLARE_CLASS(LuGraphicsScene)
    enum SceneFlag : uint32_t {
        DeleteItemsOnDestroy = 1,
        KeepsFocusItem = 4, // a press outside focusable items keeps the focus
    };

    LuGraphicsScene();
    ~LuGraphicsScene() override;

    // --- Items ---
    // Makes the item (and its subtree) a top-level item of this scene.
    void addItem(LuGraphicsItem* item);
    // Takes a top-level item out of the scene (not destroyed).
    void removeItem(LuGraphicsItem* item);
    // Top-level items in painting order.
    const std::vector<LuGraphicsItem*>& topLevelItems() const;
    LuGraphicsSceneIndex* index() const { return index_; }
    // Items under the point, topmost first.
    std::vector<LuGraphicsItem*> itemsAt(const LuPointF& scenePos) const;
    LuGraphicsItem* itemAt(const LuPointF& scenePos) const;
    // Every item of the scene in painting order.
    std::vector<LuGraphicsItem*> itemsInPaintingOrder() const;

    uint32_t sceneFlags() const { return flags_; }
    void setSceneFlag(uint32_t f, bool on) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
    void setDeleteItemsOnDestroy(bool on) { setSceneFlag(DeleteItemsOnDestroy, on); }

    // --- Hover, focus, grab (changed by the default scene handler) ---
    LuGraphicsItem* focusItem() const { return focus_; }
    // Sends focus-out to the old and focus-in to the new item; null clears the focus.
    void setFocusItem(LuGraphicsItem* item);
    LuGraphicsItem* mouseGrabberItem() const { return grabber_; }
    void setMouseGrabberItem(LuGraphicsItem* item) { grabber_ = item; }
    LuGraphicsItem* dragItem() const { return drag_; }
    void setDragItem(LuGraphicsItem* item) { drag_ = item; }
    // Hovered items from the outermost to the innermost.
    const std::vector<LuGraphicsItem*>& hoverStack() const { return hoverStack_; }
    std::vector<LuGraphicsItem*>& hoverStackRef() { return hoverStack_; }
    LuGraphicsItem* hoverItem() const { return hoverStack_.empty() ? nullptr : hoverStack_.back(); }
    LuPointF lastMouseScenePos() const { return lastMousePos_; }
    void setLastMouseScenePos(const LuPointF& p) { lastMousePos_ = p; }

    // --- Events ---
    // The scene's handler, a LuDefaultSceneEventHandler owned by the scene.
    LuSceneEventHandler* eventHandler() const { return handler_; }

    // --- Updates ---
    void addView(LuSceneUpdateListener* view);
    void removeView(LuSceneUpdateListener* view);
    // Collects the rectangle and tells the views.
    void update(const LuRectF& sceneRect);
    LuRectF pendingUpdate() const { return pending_; }
    // The collected rectangle, cleared.
    LuRectF takePendingUpdate();

    // --- Painting ---
    // Paints every item whose extent meets `exposed` (in view coordinates).
    void render(LuPainter* painter, const LuRectF& exposed, const LuTransform& viewTransform = LuTransform(),
                double opacity = 1.0);

    // Called for every item change notification (itemChanged of the base item).
    virtual void itemChanged(LuGraphicsItem* item, int change);

private:
    friend class LuGraphicsItem;
    void itemEntered(LuGraphicsItem* item);
    void itemLeaving(LuGraphicsItem* item);
    void addTopLevel(LuGraphicsItem* item);
    void removeTopLevel(LuGraphicsItem* item);

    uint32_t flags_ = 0;
    mutable std::vector<LuGraphicsItem*> topLevel_;
    mutable bool topLevelDirty_ = false;
    int nextTopIndex_ = 0;
    LuGraphicsSceneIndex* index_ = nullptr;
    LuSceneEventHandler* handler_;
    LuGraphicsItem* focus_ = nullptr;
    LuGraphicsItem* grabber_ = nullptr;
    LuGraphicsItem* drag_ = nullptr;
    std::vector<LuGraphicsItem*> hoverStack_;
    LuPointF lastMousePos_;
    std::vector<LuSceneUpdateListener*> views_;
    LuRectF pending_;
    int painting_ = 0;
    // Items that left the scene (or were destroyed) while it painted.
    std::unordered_set<LuGraphicsItem*> leftWhilePainting_;
};
