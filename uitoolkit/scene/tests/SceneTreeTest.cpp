/*
 * Checks the item tree without painting: parent and scene links, ownership, sibling order, change
 * notifications, update requests and cached transforms, opacities and rectangles. Three recorders
 * stand in for the outside world: an item that logs its own changes, a dependent that logs what it
 * is told about another item, and a view that logs requested rectangles. A test makes a change and
 * then compares the logs and the values read back. Cached values are recomputed when read, so
 * tests of the dirty bits depend on the order of reads and changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/scene/LuGraphicsSceneIndex.h"

namespace {

// Records the changes it is told about.
class RecordingItem : public LuGraphicsItem {
public:
    // With the default arguments the item has neither parent, scene nor log, which is how the
    // tests that keep it on the stack use it.
    explicit RecordingItem(LuGraphicsItem* parent = nullptr, std::vector<std::string>* log = nullptr)
        : LuGraphicsItem(parent), log_(log)
    {}
    RecordingItem(LuGraphicsScene* scene) : LuGraphicsItem(scene) {}
    // This body runs before the base class destructor, so an item logs itself ahead of the
    // children that are deleted with it.
    ~RecordingItem() override
    {
        if (log_) log_->push_back("~" + tag);
    }
    // Called before a change is stored, and the returned value is what gets stored. With clampX
    // set, a requested (500, 7) becomes (100, 7); other changes pass through as they are.
    LuVariant itemChange(int change, const LuVariant& value) override
    {
        if (change == PositionChange && clampX) {
            LuPointF p = value.toPointF();
            if (p.x > 100) p.x = 100;
            return LuVariant::fromPointF(p);
        }
        return value;
    }
    // Called once the change is in place. Added and removed children go into the same list, so a
    // test that needs to tell them apart counts the change codes instead.
    void itemChanged(int change, const LuVariant& n, const LuVariant& o) override
    {
        changes.push_back(change);
        if (change == ChildAddedChange || change == ChildRemovedChange) childEvents.push_back(n.toItem());
        if (change == GeometryChange && nestedWidth > 0)
            setWidth(nestedWidth); // a change inside a change: stored without notifications
        LuGraphicsItem::itemChanged(change, n, o);
    }
    int count(int change) const
    {
        int c = 0;
        for (int x : changes) c += x == change;
        return c;
    }
    std::vector<int> changes;
    std::vector<LuGraphicsItem*> childEvents;
    std::vector<std::string>* log_ = nullptr;
    std::string tag;
    bool clampX = false;
    double nestedWidth = 0;
};

// The three vectors grow together, so one index describes one notification: what changed, on which
// item, and the rectangle before the change.
class RecordingDependent : public LuItemDependent {
public:
    void itemNotify(LuGraphicsItem* item, int mask, const LuRectF& old) override
    {
        masks.push_back(mask);
        items.push_back(item);
        olds.push_back(old);
    }
    std::vector<int> masks;
    std::vector<LuGraphicsItem*> items;
    std::vector<LuRectF> olds;
};

// Keeps the requests one by one, whereas the scene's pending update is their union.
class RecordingView : public LuSceneUpdateListener {
public:
    void sceneUpdateRequested(const LuRectF& r) override { rects.push_back(r); }
    std::vector<LuRectF> rects;
};

TEST(SceneTree, ChildrenJoinParentAndScene)
{
    LuGraphicsScene scene;
    auto* root = new RecordingItem(&scene);
    auto* a = new LuGraphicsItem(root);
    auto* b = new LuGraphicsItem(root);
    auto* aa = new LuGraphicsItem(a);
    EXPECT_EQ(a->scene(), &scene);
    EXPECT_EQ(aa->scene(), &scene);
    // Siblings get consecutive indices in the order in which they were added.
    EXPECT_EQ(a->siblingIndex() + 1, b->siblingIndex());
    EXPECT_EQ(root->childItems(), (std::vector<LuGraphicsItem*>{a, b}));
    EXPECT_EQ(root->childEvents, (std::vector<LuGraphicsItem*>{a, b}));
    // The index counts items at all depths: the root, its two children and the grandchild.
    EXPECT_EQ(scene.index()->itemCount(), 4u);
    EXPECT_EQ(aa->depth(), 2);
    EXPECT_EQ(aa->topLevelItem(), root);
    EXPECT_TRUE(root->isAncestorOf(aa));
    EXPECT_FALSE(aa->isAncestorOf(root));
    EXPECT_EQ(aa->commonAncestorItem(b), root);
    // An item counts as its own ancestor here, so the common ancestor of a parent and its child is
    // the parent.
    EXPECT_EQ(aa->commonAncestorItem(a), a);
    LuGraphicsItem stray;
    // The stray item shares no root with the tree, so there is nothing in common to return.
    EXPECT_EQ(aa->commonAncestorItem(&stray), nullptr);
    root->setName(L"root");
    a->setName(L"a");
    aa->setName(L"text");
    EXPECT_EQ(aa->objectPath(), LuString(L"root.a.text"));
    // The search goes below the direct children: the match sits two levels down.
    EXPECT_EQ(root->findChild(L"text"), aa);
    EXPECT_EQ(stray.objectPath(), LuString());
    delete root;
    EXPECT_EQ(scene.index()->itemCount(), 0u);
    EXPECT_TRUE(scene.topLevelItems().empty());
}

TEST(SceneTree, ReparentingMovesTheSubtreeAndRefusesCycles)
{
    LuGraphicsScene s1, s2;
    auto* r1 = new RecordingItem(&s1);
    auto* r2 = new RecordingItem(&s2);
    auto* a = new LuGraphicsItem(r1);
    auto* aa = new LuGraphicsItem(a);
    auto* extra = new LuGraphicsItem(r2);
    (void)extra;
    // Either call would close a loop in the parent chain. Both are refused without an error, and
    // the old parent stays.
    a->setParentItem(aa); // a descendant
    a->setParentItem(a);  // itself
    EXPECT_EQ(a->parentItem(), r1);
    a->setParentItem(r2);
    EXPECT_EQ(a->parentItem(), r2);
    EXPECT_EQ(aa->scene(), &s2);
    // Only r1 stays behind. The child a takes its own child along, so the second scene now holds
    // r2, extra, a and aa.
    EXPECT_EQ(s1.index()->itemCount(), 1u);
    EXPECT_EQ(s2.index()->itemCount(), 4u);
    EXPECT_EQ(r1->count(LuGraphicsItem::ChildRemovedChange), 1);
    // Two additions: extra at construction and a on the move. The arriving subtree is reported by
    // its top item alone, without an event for aa.
    EXPECT_EQ(r2->count(LuGraphicsItem::ChildAddedChange), 2);
    EXPECT_EQ(a->siblingIndex(), extra->siblingIndex() + 1);
    EXPECT_EQ(r2->childItems().back(), a);
    // Detached from its parent, the item stays in its scene as a top-level item.
    a->setParentItem(nullptr);
    EXPECT_EQ(a->scene(), &s2);
    EXPECT_EQ(s2.topLevelItems().size(), 2u);
    EXPECT_EQ(aa->depth(), 1);
    // Once detached, a no longer goes away with r2 and needs its own delete, which takes aa with
    // it.
    delete r1;
    delete r2;
    delete a;
}

TEST(SceneTree, DestructionOrderGuardsAndDependents)
{
    std::vector<std::string> log;
    LuGraphicsScene scene;
    auto* root = new RecordingItem(&scene);
    auto* parent = new RecordingItem(root, &log);
    parent->tag = "parent";
    for (const char* t : {"c1", "c2", "c3"}) {
        auto* c = new RecordingItem(parent, &log);
        c->tag = t;
    }
    RecordingDependent dep;
    parent->addDependent(&dep);
    // The guard, the focus and the mouse grab point at three different children, so that deleting
    // their parent has to clear all three kinds of reference.
    LuGuardedPtr<LuGraphicsItem> guard(parent->childItems()[1]);
    scene.setFocusItem(parent->childItems()[0]);
    scene.setMouseGrabberItem(parent->childItems()[2]);
    delete parent;
    // The parent logs first, then its children go in reverse order of insertion.
    EXPECT_EQ(log, (std::vector<std::string>{"~parent", "~c3", "~c2", "~c1"}));
    EXPECT_TRUE(guard.isNull());
    ASSERT_EQ(dep.masks.size(), 1u);
    EXPECT_EQ(dep.masks[0], LuItemDependent::Destroyed);
    // The root hears about the deleted parent only; the three children below it are not reported
    // to the root.
    EXPECT_EQ(root->count(LuGraphicsItem::ChildRemovedChange), 1);
    EXPECT_TRUE(root->childItems().empty());
    EXPECT_EQ(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
    EXPECT_EQ(scene.index()->itemCount(), 1u);
}

TEST(SceneTree, SceneDeletesItsItemsOnlyWhenAsked)
{
    LuGuardedPtr<LuGraphicsItem> kept, dropped;
    LuGraphicsItem* survivor = nullptr;
    {
        LuGraphicsScene scene;
        survivor = new LuGraphicsItem(&scene);
        kept = survivor;
    }
    EXPECT_FALSE(kept.isNull());
    // The scene's destruction detaches the item but leaves it alive, so the test has to delete it.
    // The second block turns on deletion by the scene instead.
    EXPECT_EQ(survivor->scene(), nullptr);
    delete survivor;
    {
        LuGraphicsScene scene;
        scene.setDeleteItemsOnDestroy(true);
        auto* top = new LuGraphicsItem(&scene);
        new LuGraphicsItem(top);
        dropped = top;
    }
    EXPECT_TRUE(dropped.isNull());
}

TEST(SceneTree, EqualZKeepsInsertionOrderAndRaisingPutsOnTop)
{
    LuGraphicsScene scene;
    auto* root = new LuGraphicsItem(&scene);
    auto* a = new LuGraphicsItem(root);
    auto* b = new LuGraphicsItem(root);
    auto* c = new LuGraphicsItem(root);
    EXPECT_EQ(root->childItems(), (std::vector<LuGraphicsItem*>{a, b, c}));
    a->setZValue(1);
    EXPECT_EQ(root->childItems(), (std::vector<LuGraphicsItem*>{b, c, a}));
    c->setZValue(1 + 1e-13); // equal within the tolerance: insertion order decides
    // The two z values count as equal, so a comes before c because it was added first, even though
    // c was the one changed last.
    EXPECT_EQ(root->childItems(), (std::vector<LuGraphicsItem*>{b, a, c}));
    b->setZValue(-1);
    c->setZValue(0.5);
    EXPECT_EQ(root->childItems(), (std::vector<LuGraphicsItem*>{b, c, a}));
    // Top-level items follow the same rule.
    auto* top2 = new LuGraphicsItem(&scene);
    EXPECT_EQ(scene.topLevelItems().back(), top2);
    // A higher z value outranks insertion order, so the root moves behind top2 in the list, which
    // means on top.
    root->setZValue(2);
    EXPECT_EQ(scene.topLevelItems().back(), root);
    delete root;
    delete top2;
}

TEST(SceneGeometry, SameValueTwiceNotifiesOnce)
{
    LuGraphicsScene scene;
    auto* item = new RecordingItem(&scene);
    RecordingDependent dep;
    item->addDependent(&dep);
    item->setPos(10, 20);
    item->setPos(10, 20);
    item->setPos(10 + 1e-13, 20); // within the tolerance
    EXPECT_EQ(item->count(LuGraphicsItem::PositionChange), 1);
    item->setSize(30, 40);
    item->setSize(30, 40);
    // Setting the width alone to its present value is no change either, so the geometry count
    // stays at one.
    item->setWidth(30);
    EXPECT_EQ(item->count(LuGraphicsItem::GeometryChange), 1);
    ASSERT_EQ(dep.masks, (std::vector<int>{LuItemDependent::Position, LuItemDependent::Geometry}));
    // The rectangle passed on is the one before the change: empty at the origin for the move, then
    // (10, 20) with no size for the resize.
    EXPECT_EQ(dep.olds[0], (LuRectF{0, 0, 0, 0}));
    EXPECT_EQ(dep.olds[1], (LuRectF{10, 20, 0, 0}));
    item->setRect(LuRectF{1, 2, 3, 4});
    EXPECT_EQ(item->geometry(), (LuRectF{1, 2, 3, 4}));
    EXPECT_EQ(item->localRect(), (LuRectF{0, 0, 3, 4}));
    // setRect changed both position and size, which adds two notifications to the earlier two.
    EXPECT_EQ(dep.masks.size(), 4u);
    item->removeDependent(&dep);
    delete item;
    EXPECT_EQ(dep.masks.size(), 4u); // no longer a dependent: not told about the destruction
}

TEST(SceneGeometry, FilterDecidesTheStoredValue)
{
    RecordingItem item;
    item.clampX = true;
    item.setPos(500, 7);
    EXPECT_EQ(item.pos(), (LuPointF{100, 7}));
    // The comparison uses the filtered value. The first call asked for 500 but stored 100, so
    // asking for 100 now changes nothing.
    item.setPos(100, 7); // the filtered value is already in place
    EXPECT_EQ(item.count(LuGraphicsItem::PositionChange), 1);
}

TEST(SceneGeometry, ChangeInsideAChangeSendsNoSecondNotification)
{
    RecordingItem item;
    RecordingDependent dep;
    item.addDependent(&dep);
    // Makes the item set its own width while it is being told about the resize. The 77 is stored,
    // yet neither the item nor the dependent hears of a second change.
    item.nestedWidth = 77;
    item.setSize(10, 10);
    EXPECT_EQ(item.width(), 77);
    EXPECT_EQ(item.count(LuGraphicsItem::GeometryChange), 1);
    EXPECT_EQ(dep.masks.size(), 1u);
    // Locals are destroyed in reverse order, so the dependent goes first. Left registered, it
    // would be notified by the item's destructor after its own end.
    item.removeDependent(&dep);
}

TEST(SceneGeometry, ChangesRequestUpdatesOfOldAndNewExtent)
{
    LuGraphicsScene scene;
    RecordingView view;
    scene.addView(&view);
    auto* parent = new LuGraphicsItem(&scene);
    parent->setPos(100, 100);
    auto* item = new LuGraphicsItem(parent);
    item->setSize(10, 10);
    // Discards the requests made while the tree was built, so that what follows comes from the
    // move alone.
    scene.takePendingUpdate();
    view.rects.clear();
    item->setPos(50, 0);
    ASSERT_EQ(view.rects.size(), 2u);
    EXPECT_EQ(view.rects[0], (LuRectF{100, 100, 10, 10}));
    EXPECT_EQ(view.rects[1], (LuRectF{150, 100, 10, 10}));
    // The union of 100 to 110 and 150 to 160 is 60 wide, including the gap between the two places.
    EXPECT_EQ(scene.takePendingUpdate(), (LuRectF{100, 100, 60, 10}));
    EXPECT_TRUE(scene.pendingUpdate().isEmpty());
    // Moving the parent repaints where its children were and are.
    parent->setPos(0, 0);
    // The item goes from (150, 100) to (50, 0). Both 10x10 places together span x 50 to 160 and y
    // 0 to 110; the parent itself has no size and adds nothing.
    EXPECT_EQ(scene.takePendingUpdate(), (LuRectF{50, 0, 110, 110}));
    item->hide();
    item->setPos(0, 0); // hidden: nothing to repaint
    // Hiding requests the place the item leaves. Had the move of the hidden item counted, the
    // rectangle would reach back to x = 0.
    EXPECT_EQ(scene.takePendingUpdate(), (LuRectF{50, 0, 10, 10}));
    scene.removeView(&view);
    delete parent;
}

TEST(SceneGeometry, MappingUsesCachedTransformsThatFollowChanges)
{
    LuGraphicsScene scene;
    auto* a = new LuGraphicsItem(&scene);
    auto* b = new LuGraphicsItem(a);
    auto* c = new LuGraphicsItem(b);
    a->setPos(100, 0);
    b->setPos(10, 0);
    b->setTransform(LuTransform::fromScale(2, 2)); // scaling first, then the position
    c->setPos(1, 1);
    // From the inside out: (1, 0) plus c's position is (2, 1), doubled by b is (4, 2), plus b's
    // position is (14, 2), and a's position makes it (114, 2).
    LuPointF p = c->mapToScene({1, 0});
    EXPECT_DOUBLE_EQ(p.x, 100 + 10 + 2 * (1 + 1));
    EXPECT_DOUBLE_EQ(p.y, 2 * 1);
    a->setPos(0, 50); // the cached transforms below are marked and recomputed
    p = c->mapToScene({1, 0});
    EXPECT_DOUBLE_EQ(p.x, 10 + 4);
    EXPECT_DOUBLE_EQ(p.y, 50 + 2);
    LuPointF back = c->mapFromScene(p);
    EXPECT_NEAR(back.x, 1, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    a->setTransform(LuTransform::fromRotate(90));
    p = c->mapToScene({0, 0}); // c's origin (2*(1,1) + (10,0)) = (12, 2) rotated: (-2, 12)
    EXPECT_NEAR(p.x, -2, 1e-9);
    EXPECT_NEAR(p.y, 50 + 12, 1e-9);
    c->setSize(5, 5);
    EXPECT_EQ(b->childrenBoundingRect(), (LuRectF{1, 1, 5, 5}));
    // The rectangle includes grandchildren and is in a's own coordinates, so a's rotation plays no
    // part: c's (1, 1, 5, 5) is doubled and shifted by 10.
    EXPECT_EQ(a->childrenBoundingRect(), (LuRectF{12, 2, 10, 10}));
    c->setPos(0, 0);
    // A move two levels down must invalidate the rectangle cached here, not just the one in the
    // direct parent.
    EXPECT_EQ(a->childrenBoundingRect(), (LuRectF{10, 0, 10, 10}));
    delete a;
}

TEST(SceneGeometry, ChangesMarkOnlyTheChangedSubtree)
{
    LuGraphicsItem root;
    auto* a = new LuGraphicsItem(&root);
    auto* b = new LuGraphicsItem(&root);
    auto* bb = new LuGraphicsItem(b);
    auto dirty = [](const LuGraphicsItem* i) { return (i->stateBits() & LuGraphicsItem::DirtySceneTransform) != 0; };
    // Computing a scene transform also brings the ancestors up to date, which is why b is clean
    // below without having been read itself.
    bb->sceneTransform();
    a->sceneTransform();
    EXPECT_FALSE(dirty(b));
    EXPECT_FALSE(dirty(bb));
    a->setPos(5, 5); // a sibling's change leaves b's subtree alone
    EXPECT_TRUE(dirty(a));
    EXPECT_FALSE(dirty(b));
    EXPECT_FALSE(dirty(bb));
    root.setPos(1, 1); // a change marks the whole subtree below
    EXPECT_TRUE(dirty(b));
    EXPECT_TRUE(dirty(bb));
    EXPECT_EQ(bb->mapToScene({0, 0}), (LuPointF{1, 1}));
    EXPECT_FALSE(dirty(bb));
    b->setOpacity(0.5);
    // Opacity has a dirty bit of its own, cleared by reading the effective opacity.
    EXPECT_TRUE((bb->stateBits() & LuGraphicsItem::DirtyOpacity) != 0);
    EXPECT_DOUBLE_EQ(bb->effectiveOpacity(), 0.5);
    EXPECT_FALSE((bb->stateBits() & LuGraphicsItem::DirtyOpacity) != 0);
}

TEST(SceneState, OpacityMultipliesDownTheTree)
{
    LuGraphicsItem a;
    auto* b = new LuGraphicsItem(&a);
    auto* c = new LuGraphicsItem(b);
    a.setOpacity(0.5);
    b->setOpacity(0.5);
    EXPECT_DOUBLE_EQ(c->effectiveOpacity(), 0.25);
    a.setOpacity(1);
    EXPECT_DOUBLE_EQ(c->effectiveOpacity(), 0.5);
    // The 7 is limited to 1, so the product down to c is 1 * 1 * 1.
    b->setOpacity(7); // clamped
    EXPECT_DOUBLE_EQ(c->effectiveOpacity(), 1.0);
}

TEST(SceneState, NewItemDefaults)
{
    LuGraphicsItem a, b;
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(a.isEnabled());
    EXPECT_EQ(a.zValue(), 0);
    EXPECT_EQ(a.opacity(), 1);
    // An index of -1 marks an item that is in no list of siblings.
    EXPECT_EQ(a.siblingIndex(), -1);
    EXPECT_EQ(a.acceptedMouseButtons(), 0u);
    // Ids are handed out in sequence, so this holds as long as no other item is created between
    // the two.
    EXPECT_EQ(b.id(), a.id() + 1);
    const uint32_t dirty = LuGraphicsItem::DirtyChildrenRect | LuGraphicsItem::DirtySceneTransform |
                           LuGraphicsItem::DirtyOpacity | LuGraphicsItem::DirtyChildrenOrder;
    // The cached values start out marked dirty, so the first read computes them rather than
    // returning an unset value.
    EXPECT_EQ(a.stateBits() & dirty, dirty);
    a.setAcceptedMouseButtons(LuGraphicsItem::LeftButton | LuGraphicsItem::MiddleButton);
    EXPECT_TRUE(a.acceptsButton(LuGraphicsItem::MiddleButton));
    EXPECT_FALSE(a.acceptsButton(LuGraphicsItem::RightButton));
    // The accepted buttons are packed into five bits of the state word from bit 26 up; two buttons
    // set two of these bits.
    EXPECT_EQ((a.stateBits() >> 26) & 0x1F, 5u);
    EXPECT_TRUE(a.isVisible()); // the button bits leave the other state alone
}

TEST(SceneState, PaintedExtentPrefersAPositiveOverride)
{
    LuGraphicsItem a;
    a.setSize(10, 10);
    EXPECT_EQ(a.paintedRect(), (LuRectF{0, 0, 10, 10}));
    // Both width and height must be positive for the override to count; a width of 14 does not
    // suffice here.
    a.setOverrideRect({-2, -2, 14, 0}); // no height: ignored
    EXPECT_EQ(a.paintedRect(), (LuRectF{0, 0, 10, 10}));
    a.setOverrideRect({-2, -2, 14, 14});
    EXPECT_EQ(a.paintedRect(), (LuRectF{-2, -2, 14, 14}));
}

TEST(SceneProperties, DynamicAndClassProperties)
{
    LuGraphicsItem a;
    EXPECT_FALSE(a.hasProperty(L"tag"));
    a.setProperty(L"tag", LuVariant::fromInt32(42));
    EXPECT_TRUE(a.hasProperty(L"tag"));
    EXPECT_EQ(a.property(L"tag").toInt32(), 42);
    EXPECT_TRUE(a.property(L"missing").isEmpty());
    // "opacity" is the item's own opacity, not a dynamic property.
    EXPECT_TRUE(a.hasProperty(L"opacity"));
    // 0.25 is exact in binary, so going through float and back to double loses nothing and the
    // comparisons hold.
    a.setProperty(L"opacity", LuVariant::fromFloat(0.25f));
    EXPECT_DOUBLE_EQ(a.opacity(), 0.25);
    EXPECT_DOUBLE_EQ(a.property(L"opacity").toDouble(), 0.25);
}

TEST(SceneGeometry, ChildrenRectStaysExactWhileManyChildrenMove)
{
    // More children than are united again on request: the kept rectangle may grow loose, the
    // asked one is exact, and update requests cover old and new places.
    LuGraphicsScene scene;
    auto* parent = new LuGraphicsItem(&scene);
    std::vector<LuGraphicsItem*> kids;
    for (int i = 0; i < 40; ++i) {
        auto* c = new LuGraphicsItem(parent);
        c->setSize(10, 10);
        c->setPos(i * 10, 0);
        kids.push_back(c);
    }
    EXPECT_EQ(parent->childrenBoundingRect(), (LuRectF{0, 0, 400, 10}));
    kids.back()->setPos(0, 20); // the rightmost one moves in and down
    // With the last child gone from x = 390 to 400, the others end at 390, and its new place at y
    // 20 to 30 sets the height.
    EXPECT_EQ(parent->childrenBoundingRect(), (LuRectF{0, 0, 390, 30}));
    scene.takePendingUpdate();
    kids.back()->setSize(5, 5);
    EXPECT_EQ(parent->childrenBoundingRect(), (LuRectF{0, 0, 390, 25}));
    auto* grandchild = new LuGraphicsItem(kids.front());
    grandchild->setRect({-30, -30, 5, 5});
    // The grandchild's parent sits at (0, 0), so the left and top edges move to -30: the width is
    // 390 + 30 and the height 25 + 30.
    EXPECT_EQ(parent->childrenBoundingRect(), (LuRectF{-30, -30, 420, 55}));
    // The covering rectangle may be larger than the exact one but must not miss a descendant, so
    // the test asks for containment, not equality.
    EXPECT_TRUE(parent->coveringChildrenRect().contains(LuPointF{-29, -29}));
    parent->setPos(100, 100);
    const LuRectF updated = scene.takePendingUpdate();
    EXPECT_TRUE(updated.contains(LuPointF{-29, -29})) << "the grandchild's old place";
    // The parent moved by 100, which takes the point -29 inside the grandchild to 71.
    EXPECT_TRUE(updated.contains(LuPointF{71, 71})) << "and its new one";
    delete parent;
}

} // namespace
