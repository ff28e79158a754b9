/*
 * Maintains a tree of items and the values derived from it: scene transform, effective opacity,
 * child order and the rectangle around the children. Setters store a new value, set dirty bits in
 * state_ and ask the scene to repaint; the getters recompute on demand and clear the bits.
 * Transform and opacity marks go down to the subtree, while rectangle marks go up to the
 * ancestors. Position, size, z and flag changes first pass through itemChange, which may alter the
 * value, and are reported through itemChanged afterwards. Most tree walks use an explicit stack or
 * a loop, so that deep trees do not exhaust the call stack.
 */
#include "uitoolkit/scene/LuGraphicsItem.h"

#include <algorithm>

#include "uitoolkit/scene/LuEventHandler.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/scene/LuGraphicsSceneIndex.h"

LU_IMPLEMENT_CLASS(LuGraphicsItem, LuRttiObject, luTag('L', 'u', 'G', 'I'))

namespace {

// Starts at 1, so the first ids handed out differ from the 0 that id_ holds before init.
uint32_t g_nextItemId = 1;

// Either pointer may be null. Without a setter a write is silently dropped, and without a getter a
// read gives an empty variant; in both cases the name still counts as a class property and never
// reaches the item's own map.
struct ClassProperty {
    LuGraphicsItem::PropertySetter setter;
    LuGraphicsItem::PropertyGetter getter;
};
// The table is created on first use and never freed, so registration works during static
// initialization and lookups still work while other statics are being destroyed.
std::map<const LuClassRecord*, std::map<LuString, ClassProperty>>& classProperties()
{
    static auto* table = new std::map<const LuClassRecord*, std::map<LuString, ClassProperty>>();
    return *table;
}
// Searches from the item's own class towards the base classes, so a property registered for a
// derived class hides one of the same name registered further up.
const ClassProperty* findClassProperty(const LuClassRecord* cls, const LuString& name)
{
    auto& table = classProperties();
    for (const LuClassRecord* r = cls; r; r = r->base) {
        auto it = table.find(r);
        if (it == table.end()) continue;
        auto p = it->second.find(name);
        if (p != it->second.end()) return &p->second;
    }
    return nullptr;
}

// Below this many nested item destructors the rest of a subtree is deleted leaf by leaf, so
// that a deep chain does not nest one destructor call per level on the stack.
constexpr int kNestedDeletes = 256;
// Counts the item destructors currently running inside one another, across all trees.
int g_nestedDeletes = 0;

// The loose bit is left out because a dirty children rectangle is recomputed in any case.
constexpr uint32_t kAllDirty = LuGraphicsItem::DirtyChildrenRect | LuGraphicsItem::DirtySceneTransform |
                               LuGraphicsItem::DirtyOpacity | LuGraphicsItem::DirtyChildrenOrder;

} // namespace

// Everything starts dirty, so the first getter call computes real values instead of returning the
// fields' defaults.
void LuGraphicsItem::init()
{
    state_ = StateVisible | StateEnabled | kAllDirty;
    id_ = g_nextItemId++;
}

LuGraphicsItem::LuGraphicsItem(LuGraphicsItem* parent)
{
    init();
    // The base constructor is still running here, so the parent's itemChanged receives an item
    // whose derived part does not exist yet; overrides of the derived class are not reached
    // through it.
    if (parent) attach(parent, parent->scene_);
}

LuGraphicsItem::LuGraphicsItem(LuGraphicsScene* scene)
{
    init();
    if (scene) scene->addItem(this);
}

LuGraphicsItem::~LuGraphicsItem()
{
    state_ |= StateDestroying;
    {
        // Told while the item is still whole; a dependent may remove itself from the list.
        std::vector<LuItemDependent*> deps = dependents_;
        const LuRectF geom = LuGraphicsItem::geometry();
        for (LuItemDependent* d : deps) {
            // The copy keeps the loop valid while the list changes, and the search skips a
            // dependent that an earlier one removed. The item's own anchors are not told, because
            // they are deleted at the end of this destructor.
            if (std::find(dependents_.begin(), dependents_.end(), d) != dependents_.end() && d != anchors_)
                d->itemNotify(this, LuItemDependent::Destroyed, geom);
        }
    }
    ++g_nestedDeletes;
    // Both loops end only because each child's destructor erases itself from children_. In a chain
    // of 1000 items, destructors 1 to 255 nest normally; the 256th finds the counter at 256 and
    // removes the remaining 744 items one leaf at a time.
    if (g_nestedDeletes < kNestedDeletes) {
        while (!children_.empty()) delete children_.back();
    } else {
        // Deep: delete the last leaf of the subtree again and again; a leaf deletes no children.
        while (!children_.empty()) {
            LuGraphicsItem* leaf = children_.back();
            while (!leaf->children_.empty()) leaf = leaf->children_.back();
            delete leaf;
        }
    }
    --g_nestedDeletes;
    // The list is copied and cleared first, so a link that calls removeBoundLink from its callback
    // cannot disturb the loop.
    std::vector<LuItemBoundLink*> links = links_;
    links_.clear();
    for (LuItemBoundLink* l : links) l->boundItemDestroyed(this);
    if (scene_) {
        // Must come before the scene pointer is cleared and the parent link is cut, since the
        // request needs both to find the area to repaint. The children are already gone and asked
        // for their own areas.
        requestSceneUpdate();
        if (!parent_) scene_->removeTopLevel(this);
        setSceneRecursive(nullptr);
    }
    if (parent_) {
        LuGraphicsItem* p = parent_;
        auto& sib = p->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
        parent_ = nullptr;
        p->markChildrenRectDirtyUpwards();
        // A parent that is itself being destroyed is not told. Otherwise it gets a pointer to an
        // item whose derived part has already been destroyed, so virtual calls on it reach only
        // the base versions.
        if (!p->isBeingDestroyed()) p->itemChanged(ChildRemovedChange, LuVariant::fromItem(this), LuVariant());
    }
    // The handler and the anchors go last, so they still exist during all the notifications above.
    delete handler_;
    handler_ = nullptr;
    delete anchors_;
    anchors_ = nullptr;
}

// --- Virtual operations ---

LuRectF LuGraphicsItem::geometry() const
{
    return LuRectF{pos_.x, pos_.y, rect_.width, rect_.height};
}

LuRectF LuGraphicsItem::paintedRect() const
{
    // Both sides must be positive: an override of 0 by 20 is ignored and the local rectangle is
    // used.
    if (override_.width > 0 && override_.height > 0) return override_;
    return rect_;
}

void LuGraphicsItem::setOverrideRect(const LuRectF& r)
{
    if (override_.fuzzyEquals(r)) return;
    // Requested once with the old extent and again with the new one, so that the area given up is
    // repainted too.
    requestSceneUpdate();
    override_ = r;
    growChildrenRectUpwards();
    requestSceneUpdate();
}

void LuGraphicsItem::paint(LuPainter*, const LuStyleOption*)
{}

// Collects the names from the item up to the root and joins them in reverse. An unnamed item
// leaves an empty part: "window", no name and "ok" give "window..ok".
LuString LuGraphicsItem::objectPath() const
{
    std::vector<const LuGraphicsItem*> chain;
    for (const LuGraphicsItem* i = this; i; i = i->parent_) chain.push_back(i);
    LuString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path.append(L'.');
        path.append((*it)->name_);
    }
    return path;
}

LuVariant LuGraphicsItem::itemChange(int, const LuVariant& value)
{
    return value;
}

void LuGraphicsItem::itemChanged(int change, const LuVariant&, const LuVariant&)
{
    if (scene_) scene_->itemChanged(this, change);
}

LuString LuGraphicsItem::toolTip() const
{
    return toolTip_;
}
LuString LuGraphicsItem::accessibleName() const
{
    return accName_;
}
LuString LuGraphicsItem::accessibleDescription() const
{
    return accDescription_;
}
LuString LuGraphicsItem::accessibleValue() const
{
    return accValue_;
}

// Registering the same name again for the same class replaces the earlier entry.
void LuGraphicsItem::registerClassProperty(const LuClassRecord* cls, const LuString& name, PropertySetter setter,
                                           PropertyGetter getter)
{
    classProperties()[cls][name] = ClassProperty{setter, getter};
}

// The flag belongs to this base version only. An override has to call it as well, or "opacity" may
// stay unregistered and be stored as a plain dynamic property.
void LuGraphicsItem::registerClassProperties()
{
    static bool done = false;
    if (done) return;
    done = true;
    registerClassProperty(
        staticClass(), LuString(L"opacity"),
        [](LuGraphicsItem* item, const LuVariant& v) { item->setOpacity(v.toNumber()); },
        [](const LuGraphicsItem* item) { return LuVariant::fromDouble(item->opacity()); });
}

void LuGraphicsItem::setProperty(const LuString& name, const LuVariant& value)
{
    // Registration happens here rather than in the constructor, where a virtual call would not
    // reach the derived class's override. The call is repeated on every access, so overrides need
    // a cheap "done" check like the one above.
    registerClassProperties();
    if (const ClassProperty* p = findClassProperty(classRecord(), name)) {
        if (p->setter) p->setter(this, value);
        return;
    }
    properties_[name] = value;
}

LuVariant LuGraphicsItem::property(const LuString& name) const
{
    const_cast<LuGraphicsItem*>(this)->registerClassProperties();
    if (const ClassProperty* p = findClassProperty(classRecord(), name))
        return p->getter ? p->getter(this) : LuVariant();
    auto it = properties_.find(name);
    return it == properties_.end() ? LuVariant() : it->second;
}

bool LuGraphicsItem::hasProperty(const LuString& name) const
{
    const_cast<LuGraphicsItem*>(this)->registerClassProperties();
    return findClassProperty(classRecord(), name) != nullptr || properties_.count(name) != 0;
}

// --- Tree ---

void LuGraphicsItem::attach(LuGraphicsItem* parent, LuGraphicsScene* scene)
{
    parent_ = parent;
    // The index only counts up and is not reused, so a child that is removed and added again
    // paints after its siblings of equal z.
    siblingIndex_ = parent->nextChildIndex_++;
    parent->children_.push_back(this);
    parent->state_ |= DirtyChildrenOrder;
    markDirty(DirtySceneTransform | DirtyOpacity);
    depth_ = -1;
    if (scene != scene_) setSceneRecursive(scene);
    // An item left dirty under a clean parent would break the rule that a dirty item's ancestors
    // are dirty, and later upward walks would stop at it too early.
    childrenBoundingRect(); // clean, so that the parents may take in the extent
    growChildrenRectUpwards();
    parent->itemChanged(ChildAddedChange, LuVariant::fromItem(this), LuVariant());
    requestSceneUpdate();
}

void LuGraphicsItem::setSceneRecursive(LuGraphicsScene* scene)
{
    // Parents before children, children in list order; no recursion (deep trees).
    std::vector<LuGraphicsItem*> stack{this};
    while (!stack.empty()) {
        LuGraphicsItem* i = stack.back();
        stack.pop_back();
        // Skips the children as well, relying on a whole subtree sharing the scene of its root.
        if (i->scene_ == scene) continue;
        if (i->scene_) i->scene_->itemLeaving(i);
        i->scene_ = scene;
        if (scene) scene->itemEntered(i);
        // Pushed in reverse so that the first child is popped first, and its whole subtree is
        // handled before the second child.
        stack.insert(stack.end(), i->children_.rbegin(), i->children_.rend());
    }
}

void LuGraphicsItem::setParentItem(LuGraphicsItem* parent)
{
    // Taking a descendant as parent would close a loop in the tree, and the walks up to the root
    // would never end.
    if (parent == parent_ || parent == this || (parent && isAncestorOf(parent))) return;
    // Without a new parent the item stays in its present scene and becomes top-level there. With
    // one it follows the parent's scene, which may be null, and then the subtree leaves its scene.
    LuGraphicsScene* targetScene = parent ? parent->scene_ : scene_;
    // Requested while the old parent is still linked, because the old place in the scene depends
    // on its transform.
    requestSceneUpdate();
    if (parent_) {
        LuGraphicsItem* old = parent_;
        auto& sib = old->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
        parent_ = nullptr;
        siblingIndex_ = -1;
        old->markChildrenRectDirtyUpwards();
        old->itemChanged(ChildRemovedChange, LuVariant::fromItem(this), LuVariant());
    } else if (scene_) {
        scene_->removeTopLevel(this);
    }
    if (parent) {
        attach(parent, targetScene);
    } else {
        markDirty(DirtySceneTransform | DirtyOpacity);
        depth_ = -1;
        if (targetScene) {
            if (targetScene != scene_) setSceneRecursive(targetScene);
            targetScene->addTopLevel(this);
        }
        requestSceneUpdate();
    }
}

LuGraphicsItem* LuGraphicsItem::topLevelItem() const
{
    const LuGraphicsItem* i = this;
    while (i->parent_) i = i->parent_;
    return const_cast<LuGraphicsItem*>(i);
}

int LuGraphicsItem::depth() const
{
    if (depth_ >= 0) return depth_;
    std::vector<const LuGraphicsItem*> chain;
    const LuGraphicsItem* i = this;
    for (; i && i->depth_ < 0; i = i->parent_) chain.push_back(i);
    // A top-level item gets 0, as the count starts from -1. If the nearest ancestor with a kept
    // depth has 3, the two items below it get 4 and 5.
    int d = i ? i->depth_ : -1;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->depth_ = ++d;
    return depth_;
}

bool LuGraphicsItem::isAncestorOf(const LuGraphicsItem* other) const
{
    if (!other) return false;
    for (const LuGraphicsItem* p = other->parent_; p; p = p->parent_)
        if (p == this) return true;
    return false;
}

LuGraphicsItem* LuGraphicsItem::commonAncestorItem(const LuGraphicsItem* other) const
{
    if (!other) return nullptr;
    const LuGraphicsItem* a = this;
    const LuGraphicsItem* b = other;
    int da = a->depth(), db = b->depth();
    while (da > db) {
        a = a->parent_;
        --da;
    }
    while (db > da) {
        b = b->parent_;
        --db;
    }
    while (a && a != b) {
        a = a->parent_;
        b = b->parent_;
    }
    return const_cast<LuGraphicsItem*>(a);
}

bool LuGraphicsItem::paintsBefore(const LuGraphicsItem* a, const LuGraphicsItem* b)
{
    if (!luFuzzyEqual(a->z_, b->z_)) return a->z_ < b->z_;
    return a->siblingIndex_ < b->siblingIndex_;
}

void LuGraphicsItem::sortChildrenIfNeeded() const
{
    if (!(state_ & DirtyChildrenOrder)) return;
    std::stable_sort(children_.begin(), children_.end(), paintsBefore);
    const_cast<LuGraphicsItem*>(this)->state_ &= ~DirtyChildrenOrder;
}

// Returns the live list, not a copy. Adding, removing or deleting a child, or sorting again after
// a z change, disturbs a loop that is running over it.
const std::vector<LuGraphicsItem*>& LuGraphicsItem::childItems() const
{
    sortChildrenIfNeeded();
    return children_;
}

LuGraphicsItem* LuGraphicsItem::findChild(const LuString& name) const
{
    // Depth first in painting order, without recursion.
    std::vector<LuGraphicsItem*> stack;
    const std::vector<LuGraphicsItem*>& own = childItems();
    stack.insert(stack.end(), own.rbegin(), own.rend());
    while (!stack.empty()) {
        LuGraphicsItem* c = stack.back();
        stack.pop_back();
        if (c->name_ == name) return c;
        const std::vector<LuGraphicsItem*>& kids = c->childItems();
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    return nullptr;
}

// --- Dirty marks and updates ---

void LuGraphicsItem::markDirty(uint32_t bits)
{
    // A dirty item has a dirty subtree: nothing below was computed since it was marked
    // (computing a child computes its parent first), so the walk can stop there.
    if ((state_ & bits) == bits) return;
    std::vector<LuGraphicsItem*> stack{this};
    while (!stack.empty()) {
        LuGraphicsItem* i = stack.back();
        stack.pop_back();
        // Stops only where all the requested bits are set. An item with a dirty transform but a
        // clean opacity is still entered when both are asked for.
        if ((i->state_ & bits) == bits) continue;
        i->state_ |= bits;
        stack.insert(stack.end(), i->children_.begin(), i->children_.end());
    }
}

LuRectF LuGraphicsItem::coveringChildrenRect() const
{
    if (state_ & DirtyChildrenRect) return childrenBoundingRect();
    if ((state_ & LooseChildrenRect) && children_.size() <= kExactChildren) {
        // Few children: their own extents again (with their kept rectangles), so that a moved
        // child's old place drops out of the update requests.
        LuRectF r;
        // The loose mark stays set, because the children's kept rectangles used here may
        // themselves be larger than exact.
        for (const LuGraphicsItem* c : children_)
            r = r.united(c->localTransform().mapRect(c->paintedRect().united(c->childrenRect_)));
        childrenRect_ = r;
    }
    return childrenRect_;
}

// Widens instead of recomputing, which keeps moves cheap. If a parent keeps (0, 0, 100, 20) and a
// 10 by 10 child moves from x 10 to x 20, the union does not grow, but the parent becomes loose
// because the child may have defined an edge. The walk ends once a parent was loose already and
// did not grow, as nothing above it can change then.
void LuGraphicsItem::growChildrenRectUpwards()
{
    // A dirty item's ancestors are dirty, and a loose one's are loose or dirty.
    const LuGraphicsItem* c = this;
    bool grows = true;
    for (LuGraphicsItem* p = parent_; p; c = p, p = p->parent_) {
        if (p->state_ & DirtyChildrenRect) return;
        const bool wasLoose = (p->state_ & LooseChildrenRect) != 0;
        if (grows) {
            const LuRectF extent = c->localTransform().mapRect(c->paintedRect().united(c->coveringChildrenRect()));
            const LuRectF united = p->childrenRect_.united(extent);
            grows = !(united == p->childrenRect_);
            p->childrenRect_ = united;
        }
        p->state_ |= LooseChildrenRect;
        if (wasLoose && !grows) return;
    }
}

// Used for removals, where a union cannot be shrunk without going over the remaining children.
// Above the starting item the walk ends at the first dirty ancestor, since everything above that
// is dirty too.
void LuGraphicsItem::markChildrenRectDirtyUpwards()
{
    for (LuGraphicsItem* p = this; p; p = p->parent_) {
        if (p != this && (p->state_ & DirtyChildrenRect)) break;
        p->state_ |= DirtyChildrenRect;
    }
}

void LuGraphicsItem::requestSceneUpdate()
{
    // Checks only the item's own flag, so an item under a hidden ancestor still sends requests.
    if (!scene_ || !isVisible()) return;
    LuRectF local = paintedRect().united(coveringChildrenRect());
    if (local.isEmpty()) return;
    scene_->update(mapRectToScene(local));
}

void LuGraphicsItem::update()
{
    requestSceneUpdate();
}

void LuGraphicsItem::update(const LuRectF& localRect)
{
    if (scene_ && isVisible() && !localRect.isEmpty()) scene_->update(mapRectToScene(localRect));
}

// --- Geometry ---

void LuGraphicsItem::notifyDependents(int mask, const LuRectF& oldGeometry)
{
    if (isBeingDestroyed() || dependents_.empty()) return;
    std::vector<LuItemDependent*> deps = dependents_;
    const unsigned removals = dependentRemovals_;
    // Dependents added during the loop are not told about this change. The removal count avoids a
    // search for each dependent in the usual case where nothing was removed.
    for (LuItemDependent* d : deps) {
        // A dependent told earlier may have removed another one: look only after a removal.
        if (dependentRemovals_ == removals || std::find(dependents_.begin(), dependents_.end(), d) != dependents_.end())
            d->itemNotify(this, mask, oldGeometry);
    }
}

void LuGraphicsItem::setPos(double x, double y)
{
    if (luFuzzyEqual(x, pos_.x) && luFuzzyEqual(y, pos_.y)) return;
    // The bit is shared with setLocalRect. A call from inside itemChange or itemChanged of either
    // setter lands here, which skips the filter and the notifications and so prevents endless
    // recursion.
    if (state_ & StateGeometryBusy) {
        // Inside another change of this item: store quietly.
        pos_ = LuPointF{x, y};
        markDirty(DirtySceneTransform);
        growChildrenRectUpwards();
        return;
    }
    state_ |= StateGeometryBusy;
    const LuRectF oldGeom = LuGraphicsItem::geometry();
    const LuPointF oldPos = pos_;
    bool ok = false;
    LuPointF p = itemChange(PositionChange, LuVariant::fromPointF({x, y})).toPointF(&ok);
    // An answer that does not convert to a point counts as no objection, and the requested
    // position is used.
    if (!ok) p = LuPointF{x, y};
    // The filter can refuse a move by returning the current position. The busy bit has to be
    // cleared on this way out too, or every later move would be stored quietly.
    if (luFuzzyEqual(p.x, pos_.x) && luFuzzyEqual(p.y, pos_.y)) {
        state_ &= ~StateGeometryBusy;
        return;
    }
    requestSceneUpdate();
    pos_ = p;
    markDirty(DirtySceneTransform);
    growChildrenRectUpwards();
    requestSceneUpdate();
    itemChanged(PositionChange, LuVariant::fromPointF(pos_), LuVariant::fromPointF(oldPos));
    state_ &= ~StateGeometryBusy;
    // Sent after the busy bit is cleared, so a dependent that moves this item again gets the full
    // path with filter and notifications.
    notifyDependents(LuItemDependent::Position, oldGeom);
}

void LuGraphicsItem::setLocalRect(const LuRectF& r)
{
    if (rect_.fuzzyEquals(r)) return;
    if (state_ & StateGeometryBusy) {
        rect_ = r;
        growChildrenRectUpwards();
        return;
    }
    state_ |= StateGeometryBusy;
    const LuRectF oldGeom = LuGraphicsItem::geometry();
    const LuRectF oldRect = rect_;
    bool ok = false;
    // The filter may adjust the rectangle, for example to enforce a minimum size; the same rules
    // as in setPos apply to its answer.
    LuRectF nr = itemChange(GeometryChange, LuVariant::fromRectF(r)).toRectF(&ok);
    if (!ok) nr = r;
    if (rect_.fuzzyEquals(nr)) {
        state_ &= ~StateGeometryBusy;
        return;
    }
    requestSceneUpdate();
    rect_ = nr;
    growChildrenRectUpwards();
    requestSceneUpdate();
    itemChanged(GeometryChange, LuVariant::fromRectF(rect_), LuVariant::fromRectF(oldRect));
    state_ &= ~StateGeometryBusy;
    notifyDependents(LuItemDependent::Geometry, oldGeom);
}

// Makes two separate changes. Going from (0, 0, 10, 10) to (5, 5, 20, 20), dependents first get a
// position change with the old geometry (0, 0, 10, 10), then a geometry change with (5, 5, 10,
// 10), which already has the new position.
void LuGraphicsItem::setRect(const LuRectF& r)
{
    setPos(r.x, r.y);
    setLocalRect(LuRectF{0, 0, r.width, r.height});
}

// Keeps the rectangle's origin and the side that is not set. Setting both sides in one call gives
// one notification instead of two.
void LuGraphicsItem::applySize(double w, double h, bool setW, bool setH)
{
    LuRectF r = rect_;
    if (setW) r.width = w;
    if (setH) r.height = h;
    setLocalRect(r);
}

void LuGraphicsItem::setWidth(double w)
{
    applySize(w, 0, true, false);
}
void LuGraphicsItem::setHeight(double h)
{
    applySize(0, h, false, true);
}
void LuGraphicsItem::setSize(double w, double h)
{
    applySize(w, h, true, true);
}

// --- Transforms ---

void LuGraphicsItem::setTransform(const LuTransform& t)
{
    if (userTransform_ == t) return;
    requestSceneUpdate();
    userTransform_ = t;
    markDirty(DirtySceneTransform);
    growChildrenRectUpwards();
    requestSceneUpdate();
}

LuTransform LuGraphicsItem::localTransform() const
{
    if (userTransform_.isIdentity()) return LuTransform::fromTranslate(pos_.x, pos_.y);
    // The left factor applies first. With a user scale of 2 and position (10, 5), the point (3, 4)
    // becomes (6, 8) and then (16, 13).
    return userTransform_ * LuTransform::fromTranslate(pos_.x, pos_.y);
}

LuTransform LuGraphicsItem::sceneTransform() const
{
    if (state_ & DirtySceneTransform) {
        // From the nearest clean ancestor down, without recursion.
        std::vector<const LuGraphicsItem*> chain;
        // May stop at the first clean item: marks cover whole subtrees, so a clean item has no
        // dirty ancestor.
        for (const LuGraphicsItem* i = this; i && (i->state_ & DirtySceneTransform); i = i->parent_) chain.push_back(i);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const LuGraphicsItem* i = *it;
            i->sceneTransform_ = i->parent_ ? i->localTransform() * i->parent_->sceneTransform_ : i->localTransform();
            const_cast<LuGraphicsItem*>(i)->state_ &= ~DirtySceneTransform;
        }
    }
    return sceneTransform_;
}

LuPointF LuGraphicsItem::mapFromScene(const LuPointF& p) const
{
    return sceneTransform().inverted().map(p);
}

LuRectF LuGraphicsItem::childrenBoundingRect() const
{
    if (state_ & (DirtyChildrenRect | LooseChildrenRect)) {
        // Dirty and loose descendants first (post-order), without recursion.
        std::vector<std::pair<const LuGraphicsItem*, size_t>> stack{{this, 0}};
        while (!stack.empty()) {
            // Read out before the push below, which may reallocate the stack and invalidate
            // references into it.
            const LuGraphicsItem* item = stack.back().first;
            const size_t next = stack.back().second;
            if (next < item->children_.size()) {
                ++stack.back().second;
                const LuGraphicsItem* c = item->children_[next];
                if (c->state_ & (DirtyChildrenRect | LooseChildrenRect)) stack.emplace_back(c, 0);
                continue;
            }
            LuRectF r;
            for (LuGraphicsItem* c : item->children_) {
                // Hidden children count too. A 20 by 20 child at (10, 10) whose own children cover
                // (0, 0, 50, 5) has the extent (0, 0, 50, 20) and adds (10, 10, 50, 20) here.
                LuRectF extent = c->paintedRect().united(c->childrenRect_);
                r = r.united(c->localTransform().mapRect(extent));
            }
            item->childrenRect_ = r;
            const_cast<LuGraphicsItem*>(item)->state_ &= ~(DirtyChildrenRect | LooseChildrenRect);
            stack.pop_back();
        }
    }
    return childrenRect_;
}

// --- State ---

bool LuGraphicsItem::isVisibleInTree() const
{
    for (const LuGraphicsItem* i = this; i; i = i->parent_)
        if (!i->isVisible()) return false;
    return true;
}

void LuGraphicsItem::setVisible(bool on)
{
    if (on == isVisible()) return;
    // Hiding asks before the flag changes and showing asks after it, because requests from a
    // hidden item are dropped.
    if (!on) requestSceneUpdate();
    state_ = on ? (state_ | StateVisible) : (state_ & ~StateVisible);
    if (on) requestSceneUpdate();
    notifyDependents(LuItemDependent::Visibility, LuGraphicsItem::geometry());
}

void LuGraphicsItem::setEnabled(bool on)
{
    if (on == isEnabled()) return;
    state_ = on ? (state_ | StateEnabled) : (state_ & ~StateEnabled);
    // Only the item's own handler is told; the children keep their own flags, and neither
    // itemChange nor the dependents are involved.
    if (handler_) handler_->itemEnabledChanged(this, on);
    requestSceneUpdate();
}

void LuGraphicsItem::setZValue(double z)
{
    if (luFuzzyEqual(z, z_)) return;
    bool ok = false;
    double nz = itemChange(ZValueChange, LuVariant::fromDouble(z)).toDouble(&ok);
    if (!ok) nz = z;
    const double old = z_;
    z_ = nz;
    // Only marks the order as stale; the list is sorted when it is next asked for. Top-level items
    // have no parent, so the scene keeps the mark for them.
    if (parent_)
        parent_->state_ |= DirtyChildrenOrder;
    else if (scene_)
        scene_->topLevelDirty_ = true;
    requestSceneUpdate();
    itemChanged(ZValueChange, LuVariant::fromDouble(z_), LuVariant::fromDouble(old));
}

void LuGraphicsItem::setOpacity(double o)
{
    if (o < 0) o = 0;
    if (o > 1) o = 1;
    if (luFuzzyEqual(o, opacity_)) return;
    opacity_ = o;
    markDirty(DirtyOpacity);
    // Repaint even when the item just turned fully transparent.
    if (scene_ && isVisible()) {
        LuRectF local = paintedRect().united(coveringChildrenRect());
        if (!local.isEmpty()) scene_->update(mapRectToScene(local));
    }
}

double LuGraphicsItem::effectiveOpacity() const
{
    if (state_ & DirtyOpacity) {
        std::vector<const LuGraphicsItem*> chain;
        for (const LuGraphicsItem* i = this; i && (i->state_ & DirtyOpacity); i = i->parent_) chain.push_back(i);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const LuGraphicsItem* i = *it;
            // An item at 0.5 inside a parent at 0.5 gets 0.25. Parents come first in this loop, so
            // their value is already up to date.
            i->effectiveOpacity_ = i->parent_ ? i->opacity_ * i->parent_->effectiveOpacity_ : i->opacity_;
            const_cast<LuGraphicsItem*>(i)->state_ &= ~DirtyOpacity;
        }
    }
    return effectiveOpacity_;
}

void LuGraphicsItem::setFlag(uint32_t f, bool on)
{
    // Several flags can be switched in one call, and the filter sees the complete new set rather
    // than the changed bits.
    uint32_t wanted = on ? (flags_ | f) : (flags_ & ~f);
    if (wanted == flags_) return;
    bool ok = false;
    uint32_t nf = itemChange(FlagsChange, LuVariant::fromUInt32(wanted)).toUInt32(&ok);
    if (!ok) nf = wanted;
    const uint32_t old = flags_;
    flags_ = nf;
    requestSceneUpdate();
    itemChanged(FlagsChange, LuVariant::fromUInt32(flags_), LuVariant::fromUInt32(old));
}

void LuGraphicsItem::setAcceptedMouseButtons(uint32_t buttons)
{
    // Cuts the value to five bits so that it cannot spill into the neighbouring state: 0x21 is
    // stored as 1. The other state bits are kept.
    state_ = (state_ & ~(0x1Fu << kButtonShift)) | ((buttons & 0x1F) << kButtonShift);
}

// --- Handler, dependents, links ---

void LuGraphicsItem::setEventHandler(LuItemEventHandler* handler)
{
    // Setting the same handler again must do nothing, or it would be deleted and then kept as a
    // dangling pointer.
    if (handler == handler_) return;
    delete handler_;
    handler_ = handler;
}

// Null and duplicates are ignored, so each dependent is told once per change. The item does not
// own its dependents.
void LuGraphicsItem::addDependent(LuItemDependent* d)
{
    if (d && std::find(dependents_.begin(), dependents_.end(), d) == dependents_.end()) dependents_.push_back(d);
}

void LuGraphicsItem::removeDependent(LuItemDependent* d)
{
    // Counted even if the dependent was not in the list; that only costs a running
    // notifyDependents some extra searches.
    ++dependentRemovals_;
    dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), d), dependents_.end());
}

void LuGraphicsItem::addBoundLink(LuItemBoundLink* link)
{
    if (link && std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void LuGraphicsItem::removeBoundLink(LuItemBoundLink* link)
{
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}
