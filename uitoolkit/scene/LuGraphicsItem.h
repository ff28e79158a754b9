// LuGraphicsItem: a node of the scene graph. It has a position in its parent, a local
// rectangle, a z-value, visibility, enabled state, opacity, a user transform, a name, dynamic
// properties, an owned event handler and an owned anchors object. The parent owns its
// children; an item without a parent is a top-level item of its scene.
//
// Change codes given to itemChange (the filter) and itemChanged (the notification):
// 0 position, 5 child added, 6 child removed, 11 item flags, 12 z-value, 14 geometry,
// 16 destroyed. Dependents (LuItemDependent) get masks: 1 geometry, 4 visibility,
// 16 destruction, 32 position.
#pragma once
#include <map>
#include <vector>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/core/LuRtti.h"
#include "uitoolkit/core/LuString.h"
#include "uitoolkit/core/LuVariant.h"
#include "uitoolkit/scene/LuItemDependent.h"

class LuAnchors;
class LuGraphicsScene;
class LuItemEventHandler;
class LuPainter;
struct LuStyleOption;

class LuGraphicsItem : public LuRttiObject {
    LU_DECLARE_CLASS(LuGraphicsItem)

    enum ItemFlag : uint32_t {
        ItemIsFocusable = 4,
        ItemClipsToShape = 8,
        ItemClipsChildrenToShape = 16,
        ItemHasNoContents = 0x400,
        ItemAcceptsHoverEvents = 0x10000,
        ItemStopsClickFocus = 0x20000,
    };
    enum Change : int {
        PositionChange = 0,
        ChildAddedChange = 5,
        ChildRemovedChange = 6,
        FlagsChange = 11,
        ZValueChange = 12,
        GeometryChange = 14,
        DestroyedChange = 16,
    };
    enum StateBit : uint32_t {
        StateDestroying = 1u << 17,
        StateVisible = 1u << 18,
        StateEnabled = 1u << 19,
        LooseChildrenRect = 1u << 20, // the kept children rectangle may be larger than exact
        DirtyChildrenRect = 1u << 21,
        DirtySceneTransform = 1u << 22,
        DirtyOpacity = 1u << 23,
        DirtyChildrenOrder = 1u << 24,
        StateGeometryBusy = 1u << 25,
    };
    static constexpr int kButtonShift = 26; // bits 26..30: accepted mouse buttons
    // Up to this many children a loose children rectangle is united again from them when asked.
    static constexpr size_t kExactChildren = 16;
    enum MouseButton : uint32_t { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
    enum FocusPolicy : int { ClickFocus = 2 };

    // An item in `parent` (appended to its children), or a parentless item outside any scene.
    explicit LuGraphicsItem(LuGraphicsItem* parent = nullptr);
    // A top-level item of `scene`.
    explicit LuGraphicsItem(LuGraphicsScene* scene);
    ~LuGraphicsItem() override;

    // --- Virtual operations (in this order after the class record and destroy) ---
    // Position x, y with the local width and height.
    virtual LuRectF geometry() const;
    // The override rectangle when it has a positive size, else the local rectangle.
    virtual LuRectF paintedRect() const;
    virtual void setOverrideRect(const LuRectF& r);
    // Draws the item's own content in local coordinates; the base draws nothing.
    virtual void paint(LuPainter* painter, const LuStyleOption* option);
    // The parent's path, ".", the own name; the own name alone without a parent.
    virtual LuString objectPath() const;
    // Filter of a change: returns the value to store (the base returns `value`).
    virtual LuVariant itemChange(int change, const LuVariant& value);
    // Notification after a change; the base forwards to the scene.
    virtual void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue);
    virtual LuString toolTip() const;
    virtual LuString accessibleName() const;
    virtual LuString accessibleDescription() const;
    virtual LuString accessibleValue() const;
    // Class properties ("opacity" and what subclasses register) go to their setters; every
    // other name is a dynamic property kept in the item.
    virtual void setProperty(const LuString& name, const LuVariant& value);
    virtual LuVariant property(const LuString& name) const;
    virtual bool hasProperty(const LuString& name) const;
    // Registers the class's properties once; the base registers "opacity".
    virtual void registerClassProperties();

    using PropertySetter = void (*)(LuGraphicsItem* item, const LuVariant& value);
    using PropertyGetter = LuVariant (*)(const LuGraphicsItem* item);
    static void registerClassProperty(const LuClassRecord* cls, const LuString& name, PropertySetter setter,
                                      PropertyGetter getter);

    // --- Tree ---
    LuGraphicsItem* parentItem() const { return parent_; }
    // Ignored for the item itself or one of its descendants.
    void setParentItem(LuGraphicsItem* parent);
    LuGraphicsScene* scene() const { return scene_; }
    LuGraphicsItem* topLevelItem() const;
    int depth() const;
    bool isAncestorOf(const LuGraphicsItem* other) const;
    // The nearest item that is `other` or an ancestor of both (an item counts as its own
    // ancestor here); null when they are in different trees.
    LuGraphicsItem* commonAncestorItem(const LuGraphicsItem* other) const;
    // Children in painting order (ascending z, then insertion order).
    const std::vector<LuGraphicsItem*>& childItems() const;
    int siblingIndex() const { return siblingIndex_; }
    uint32_t id() const { return id_; }

    // --- Geometry ---
    LuPointF pos() const { return pos_; }
    double x() const { return pos_.x; }
    double y() const { return pos_.y; }
    double width() const { return rect_.width; }
    double height() const { return rect_.height; }
    LuSizeF size() const { return LuSizeF{rect_.width, rect_.height}; }
    LuRectF localRect() const { return rect_; }
    void setPos(double x, double y);
    void setPos(const LuPointF& p) { setPos(p.x, p.y); }
    void setX(double x) { setPos(x, pos_.y); }
    void setY(double y) { setPos(pos_.x, y); }
    void setLocalRect(const LuRectF& r);
    // Position from r.x, r.y; local rectangle (0, 0, r.width, r.height).
    void setRect(const LuRectF& r);
    void setWidth(double w);
    void setHeight(double h);
    void setSize(double w, double h);
    LuRectF overrideRect() const { return override_; }
    // Replaces the local rectangle as the clip shape when the item clips (flag 8).
    void setClipRegion(const std::vector<LuRectF>& rects) { clipRegion_ = rects; }
    const std::vector<LuRectF>& clipRegion() const { return clipRegion_; }
    double baselineOffset() const { return baselineOffset_; }
    void setBaselineOffset(double b) { baselineOffset_ = b; }

    // --- Transforms and mapping (the scene transform is cached) ---
    LuTransform transform() const { return userTransform_; }
    void setTransform(const LuTransform& t);
    // The user transform followed by the translation to the position.
    LuTransform localTransform() const;
    LuTransform sceneTransform() const;
    LuPointF mapToParent(const LuPointF& p) const { return localTransform().map(p); }
    LuPointF mapToScene(const LuPointF& p) const { return sceneTransform().map(p); }
    LuPointF mapFromScene(const LuPointF& p) const;
    LuRectF mapRectToScene(const LuRectF& r) const { return sceneTransform().mapRect(r); }
    // The painted extent in scene coordinates (bounding rectangle).
    LuRectF sceneBoundingRect() const { return mapRectToScene(paintedRect()); }
    // The union of the children's extents (and their children's) in this item's coordinates.
    LuRectF childrenBoundingRect() const;
    // A rectangle holding that union: the exact one, or a larger one kept up cheaply while
    // children are added, moved and resized (update requests and culling use it).
    LuRectF coveringChildrenRect() const;

    // --- State ---
    bool isVisible() const { return (state_ & StateVisible) != 0; }
    // Visible with every ancestor visible.
    bool isVisibleInTree() const;
    void setVisible(bool on);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    bool isEnabled() const { return (state_ & StateEnabled) != 0; }
    void setEnabled(bool on);
    double zValue() const { return z_; }
    void setZValue(double z);
    double opacity() const { return opacity_; }
    void setOpacity(double o);
    // The opacity multiplied down the tree (cached).
    double effectiveOpacity() const;
    uint32_t flags() const { return flags_; }
    bool hasFlag(uint32_t f) const { return (flags_ & f) == f; }
    void setFlag(uint32_t f, bool on = true);
    int focusPolicy() const { return focusPolicy_; }
    void setFocusPolicy(int p) { focusPolicy_ = p; }
    uint32_t acceptedMouseButtons() const { return (state_ >> kButtonShift) & 0x1F; }
    void setAcceptedMouseButtons(uint32_t buttons);
    bool acceptsButton(uint32_t button) const { return (acceptedMouseButtons() & button) != 0; }
    uint32_t stateBits() const { return state_; }
    bool isBeingDestroyed() const { return (state_ & StateDestroying) != 0; }

    // --- Names and texts ---
    LuString name() const { return name_; }
    void setName(const LuString& n) { name_ = n; }
    void setToolTip(const LuString& s) { toolTip_ = s; }
    void setAccessibleName(const LuString& s) { accName_ = s; }
    void setAccessibleDescription(const LuString& s) { accDescription_ = s; }
    void setAccessibleValue(const LuString& s) { accValue_ = s; }
    // The first child (depth first) with this name.
    LuGraphicsItem* findChild(const LuString& name) const;

    // --- Handler, anchors, dependents, animations ---
    LuItemEventHandler* eventHandler() const { return handler_; }
    // Takes ownership; a previous handler is destroyed.
    void setEventHandler(LuItemEventHandler* handler);
    // The item's anchors, created on first use and owned by the item (layout room).
    LuAnchors* anchors();
    bool hasAnchors() const { return anchors_ != nullptr; }
    void addDependent(LuItemDependent* d);
    void removeDependent(LuItemDependent* d);
    const std::vector<LuItemDependent*>& dependents() const { return dependents_; }
    void addBoundLink(LuItemBoundLink* link);
    void removeBoundLink(LuItemBoundLink* link);

    // --- Updates ---
    // Requests a repaint of the item's extent and its children's, or of a local rectangle.
    void update();
    void update(const LuRectF& localRect);

    // Used by the scene.
    void sortChildrenIfNeeded() const;
    static bool paintsBefore(const LuGraphicsItem* a, const LuGraphicsItem* b);

protected:
    // Tells the dependents (unless the item is being destroyed).
    void notifyDependents(int mask, const LuRectF& oldGeometry);

private:
    friend class LuGraphicsScene;
    void init();
    void attach(LuGraphicsItem* parent, LuGraphicsScene* scene);
    void setSceneRecursive(LuGraphicsScene* scene);
    void markDirty(uint32_t bits); // this item and its subtree
    void markChildrenRectDirtyUpwards();
    // After this item was added, moved or resized: the ancestors' kept children rectangles
    // take in its extent and are marked loose (exact again on the next childrenBoundingRect).
    void growChildrenRectUpwards();
    void requestSceneUpdate();
    void applySize(double w, double h, bool setW, bool setH);

    uint32_t flags_ = 0;
    int focusPolicy_ = 0;
    uint32_t state_ = 0;
    uint32_t id_ = 0;
    LuRectF rect_;
    mutable LuRectF childrenRect_;
    LuRectF override_;
    std::vector<LuRectF> clipRegion_;
    LuPointF pos_;
    LuTransform userTransform_;
    mutable LuTransform sceneTransform_;
    mutable int depth_ = -1;
    int siblingIndex_ = -1;
    int nextChildIndex_ = 0;
    double z_ = 0;
    LuString name_;
    LuItemEventHandler* handler_ = nullptr;
    std::vector<LuItemDependent*> dependents_;
    unsigned dependentRemovals_ = 0;
    LuItemDependent* anchors_ = nullptr; // a LuAnchors, owned
    double baselineOffset_ = 0;
    double opacity_ = 1.0;
    mutable double effectiveOpacity_ = 1.0;
    LuString toolTip_, accName_, accDescription_, accValue_;
    std::vector<LuItemBoundLink*> links_;
    LuGraphicsScene* scene_ = nullptr;
    LuGraphicsItem* parent_ = nullptr;
    mutable std::vector<LuGraphicsItem*> children_;
    std::map<LuString, LuVariant> properties_;
    int indexSlot_ = -1; // position in the scene index
    uint32_t paintPass_ = 0; // the last painting pass that painted the item
};
