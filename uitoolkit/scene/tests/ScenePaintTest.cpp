/*
 * Renders small item trees onto a canvas in memory and checks the result by single pixels, by hit
 * tests at scene points and by paint counts. A test adds items to the fixture's scene, renders,
 * changes one property or moves an item, then renders again to see what the change did. Pixels
 * survive from one render to the next, so a test clears the canvas wherever old paint could mask
 * the outcome. Some tests also compare the canvas with a stored reference image, after the pixel
 * checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"
#include "uitoolkit/scene/LuGraphicsRectItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/testing/LuTestCanvas.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

// GoogleTest builds a new fixture object for each test, so scene_ starts empty every time, while
// the static session is created once before the first test and shared until the suite ends.
class ScenePaint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gdiplus_ = new LuGdiplusSession(); }
    static void TearDownTestSuite()
    {
        delete gdiplus_;
        gdiplus_ = nullptr;
    }
    // A null parent puts the item at the top level of scene_. Otherwise x and y are relative to
    // the parent: a child at (15, 15) in a parent at (10, 10) starts at (25, 25) in the scene.
    LuGraphicsRectItem* rect(LuGraphicsItem* parent, double x, double y, double w, double h, uint32_t color)
    {
        auto* r = parent ? new LuGraphicsRectItem(parent) : new LuGraphicsRectItem(&scene_);
        r->setRect({x, y, w, h});
        r->setFillColor(color);
        return r;
    }
    static std::wstring referenceFolder()
    {
        return quelo::test::unixToWindowsPath(QUELO_SOURCE_DIR "/uitoolkit/scene/tests/reference");
    }
    // The default tolerance of 2 suits opaque colours; tests that blend pass a larger one because
    // rounding can shift a channel. A failure prints the point and both colours and lets the test
    // go on.
    void expectPixel(const LuTestCanvas& c, int x, int y, uint32_t want, int tol = 2)
    {
        EXPECT_TRUE(luColorNear(c.pixel(x, y), want, tol))
            << "(" << x << ", " << y << ") is " << luColorText(c.pixel(x, y)) << ", want " << luColorText(want);
    }
    static LuGdiplusSession* gdiplus_;
    LuGraphicsScene scene_;
};
LuGdiplusSession* ScenePaint::gdiplus_ = nullptr;

// Paints a 30x30 square around its 10x10 extent and counts its paint calls.
class OverpaintingItem : public LuGraphicsItem {
public:
    using LuGraphicsItem::LuGraphicsItem;
    // The fill ignores the item's own rectangle and covers local -10 to 20 on both axes, so
    // clipping and culling become visible. The count goes up even if the painter has no graphics
    // object.
    void paint(LuPainter* painter, const LuStyleOption*) override
    {
        ++paints;
        Gdiplus::SolidBrush brush{Gdiplus::Color(255, 0, 0, 255)};
        if (Gdiplus::Graphics* g = painter->graphics()) g->FillRectangle(&brush, -10, -10, 30, 30);
    }
    int paints = 0;
};

TEST_F(ScenePaint, LaterSiblingsPaintAboveAndZValueReorders)
{
    // The white root spans the whole canvas, so the second render overpaints the first and no
    // clear is needed. The two children overlap from x = 10 to 20, which is why x = 15 is the
    // deciding probe.
    auto* root = rect(nullptr, 0, 0, 40, 20, kWhite);
    auto* a = rect(root, 0, 0, 20, 20, kRed);
    auto* b = rect(root, 10, 0, 20, 20, kGreen);
    LuTestCanvas canvas(40, 20);
    canvas.render(scene_);
    expectPixel(canvas, 5, 10, kRed);
    expectPixel(canvas, 15, 10, kGreen); // b was added later: on top
    expectPixel(canvas, 25, 10, kGreen);
    EXPECT_EQ(scene_.itemAt({15, 10}), b);
    a->setZValue(1);
    canvas.render(scene_);
    expectPixel(canvas, 15, 10, kRed);
    EXPECT_EQ(scene_.itemAt({15, 10}), a);
    // Hits are listed from the topmost item down, with the parent after its children.
    EXPECT_EQ(scene_.itemsAt({15, 10}), (std::vector<LuGraphicsItem*>{a, b, root}));
}

TEST_F(ScenePaint, InvisibleParentHidesSubtreeAndShowsItAgain)
{
    auto* parent = rect(nullptr, 0, 0, 30, 10, kRed);
    auto* shown = rect(parent, 0, 0, 10, 10, kGreen);
    auto* hidden = rect(parent, 10, 0, 10, 10, kBlue);
    // Hiding the child separately before the parent sets up the later check: showing the parent
    // again must not undo the child's own hidden state.
    hidden->hide();
    parent->hide();
    LuTestCanvas canvas(30, 10);
    canvas.render(scene_);
    expectPixel(canvas, 5, 5, kWhite);
    expectPixel(canvas, 25, 5, kWhite);
    EXPECT_EQ(scene_.itemAt({5, 5}), nullptr); // no hit below an invisible parent
    parent->show();
    canvas.render(scene_);
    expectPixel(canvas, 5, 5, kGreen);
    expectPixel(canvas, 15, 5, kRed); // the hidden child stays hidden
    expectPixel(canvas, 25, 5, kRed);
    EXPECT_EQ(scene_.itemAt({5, 5}), shown);
    // A hidden child does not take the hit, so it falls through to the parent behind it.
    EXPECT_EQ(scene_.itemAt({15, 5}), parent);
}

TEST_F(ScenePaint, ZeroOpacitySkipsItemAndChildren)
{
    auto* parent = rect(nullptr, 0, 0, 20, 10, kRed);
    auto* child = new OverpaintingItem(parent);
    // If the child did paint, its oversized fill would cover x 0 to 30 and y up to 20, hence both
    // probed points. White at both therefore rules out the parent and the child alike.
    child->setRect({10, 0, 10, 10});
    parent->setOpacity(0);
    LuTestCanvas canvas(30, 30);
    canvas.render(scene_);
    expectPixel(canvas, 5, 5, kWhite);
    expectPixel(canvas, 15, 5, kWhite);
    EXPECT_EQ(child->paints, 0);
    parent->setOpacity(1e-13); // zero within the tolerance
    canvas.render(scene_);
    EXPECT_EQ(child->paints, 0);
}

TEST_F(ScenePaint, NestedOpacityMultipliesAndMatchesReference)
{
    auto* parent = rect(nullptr, 0, 0, 40, 40, kRed);
    parent->setOpacity(0.5);
    // Opacities multiply down the tree, so the child is drawn at 0.5 * 0.5 = 0.25.
    auto* child = rect(parent, 10, 10, 20, 20, kBlue);
    child->setOpacity(0.5);
    auto* opaque = rect(nullptr, 40, 0, 20, 40, kGreen);
    (void)opaque;
    LuTestCanvas canvas(60, 40);
    canvas.render(scene_);
    // The parent at 0.5 over white; the child at 0.25 over that.
    const uint32_t half = 0xFFFF8080;
    expectPixel(canvas, 5, 5, half, 3);
    // Blue at 0.25 over FF8080 gives red 255 * 0.75 = 191 (BF), green 128 * 0.75 = 96 (60) and
    // blue 96 + 64 = 160 (A0).
    expectPixel(canvas, 20, 20, 0xFFBF60A0, 4);
    // The green sibling is not below the translucent parent and keeps its full colour.
    expectPixel(canvas, 50, 20, kGreen);
    EXPECT_EQ(luCheckReference(canvas, referenceFolder(), L"nested_opacity.png", 6), "");
}

TEST_F(ScenePaint, ChildOutsideParentIsClippedOnlyWhenParentClipsChildren)
{
    auto* parent = rect(nullptr, 10, 10, 20, 20, kRed);
    auto* child = rect(parent, 15, 15, 20, 20, kBlue); // reaches (45, 45) in the scene
    (void)child;
    LuTestCanvas canvas(50, 50);
    canvas.render(scene_);
    // The child spans 25 to 45 in the scene and the parent 10 to 30. So 40 lies in the child
    // alone, 27 in both and 12 in the parent alone.
    expectPixel(canvas, 40, 40, kBlue);
    expectPixel(canvas, 27, 27, kBlue);
    parent->setFlag(LuGraphicsItem::ItemClipsChildrenToShape);
    // Without this clear, the blue left at (40, 40) by the first render would remain and hide the
    // effect of the clip.
    canvas.clear(kWhite);
    canvas.render(scene_);
    expectPixel(canvas, 40, 40, kWhite);
    expectPixel(canvas, 27, 27, kBlue);
    expectPixel(canvas, 12, 12, kRed);
    EXPECT_EQ(luCheckReference(canvas, referenceFolder(), L"clip_children.png", 6), "");
}

TEST_F(ScenePaint, ShapeClipLimitsTheItemsOwnPainting)
{
    auto* item = new OverpaintingItem(&scene_);
    item->setRect({20, 20, 10, 10});
    LuTestCanvas canvas(50, 50);
    canvas.render(scene_);
    expectPixel(canvas, 12, 12, kBlue); // the item paints beyond its extent
    // The fill reaches from 10 to 40 in the scene; clipping to the shape cuts it down to the
    // item's rectangle, 20 to 30.
    item->setFlag(LuGraphicsItem::ItemClipsToShape);
    canvas.clear(kWhite);
    canvas.render(scene_);
    expectPixel(canvas, 12, 12, kWhite);
    expectPixel(canvas, 25, 25, kBlue);
    // A clip region replaces the rectangle.
    item->setClipRegion({LuRectF{-10, -10, 5, 5}});
    canvas.clear(kWhite);
    canvas.render(scene_);
    // The region is in item coordinates: -10 to -5 plus the position 20 gives 10 to 15 in the
    // scene. The outcome is thus reversed, with paint outside the rectangle and none inside it.
    expectPixel(canvas, 12, 12, kBlue);
    expectPixel(canvas, 25, 25, kWhite);
}

TEST_F(ScenePaint, OnlyItemsMeetingTheExposedRectPaint)
{
    auto* left = new OverpaintingItem(&scene_);
    left->setRect({10, 10, 10, 10});
    auto* right = new OverpaintingItem(&scene_);
    right->setRect({60, 10, 10, 10});
    LuTestCanvas canvas(80, 40);
    // The exposed strip starts at x = 55. The left item's extent ends at 20, so it is skipped,
    // while the right one at 60 to 70 is painted once.
    canvas.render(scene_, LuRectF{55, 0, 25, 40});
    EXPECT_EQ(left->paints, 0);
    EXPECT_EQ(right->paints, 1);
    // The right item's fill begins at x = 50, so this point would be blue if painting were not
    // also clipped to the exposed rectangle.
    expectPixel(canvas, 52, 15, kWhite); // outside the exposed rectangle: untouched
    expectPixel(canvas, 56, 15, kBlue);
}

TEST_F(ScenePaint, RotatedAndScaledItemsPaintAndHitByTheirShape)
{
    // A 20x20 square rotated by 45 degrees about its origin, placed at (40, 10): a diamond
    // whose top corner is at (40, 10) and whose bottom corner is at (40, 38.3).
    auto* diamond = rect(nullptr, 40, 10, 20, 20, kRed);
    diamond->setTransform(LuTransform::fromRotate(45));
    // A 10x5 item scaled by 3 x 2 at (5, 50): covers (5..35, 50..60).
    auto* scaled = rect(nullptr, 5, 50, 10, 5, kBlue);
    scaled->setTransform(LuTransform::fromScale(3, 2));
    LuTestCanvas canvas(80, 70);
    canvas.render(scene_);
    expectPixel(canvas, 40, 24, kRed);
    expectPixel(canvas, 52, 12, kWhite); // inside the bounding box, outside the diamond
    expectPixel(canvas, 30, 57, kBlue);
    expectPixel(canvas, 37, 57, kWhite);
    EXPECT_EQ(scene_.itemAt({40, 24}), diamond);
    // The diamond is 12 units wide to the right only 12 units below its top corner; here x is 12
    // to the right but y just 2 down. A test against the bounding box alone would report a hit.
    EXPECT_EQ(scene_.itemAt({52, 12}), nullptr);
    EXPECT_EQ(scene_.itemAt({27, 14}), nullptr);
    EXPECT_EQ(scene_.itemAt({30, 58}), scaled);
    EXPECT_EQ(scene_.itemAt({16, 51}), scaled); // beyond the unscaled width
    EXPECT_EQ(scene_.itemAt({36, 51}), nullptr);
    EXPECT_EQ(luCheckReference(canvas, referenceFolder(), L"rotated_scaled.png", 40), "");
}

TEST_F(ScenePaint, ViewTransformAndTranslucentTopLevel)
{
    auto* a = rect(nullptr, 0, 0, 10, 10, kBlue);
    a->setOpacity(0.5);
    LuTestCanvas canvas(40, 40);
    // The left factor applies first: 0 to 10 is scaled to 0 to 20, then shifted to 10 to 30. The
    // opposite order would give 20 to 40 and colour the point (32, 20).
    canvas.render(scene_, LuRectF{0, 0, 40, 40}, LuTransform::fromScale(2, 2) * LuTransform::fromTranslate(10, 10));
    expectPixel(canvas, 5, 5, kWhite);
    expectPixel(canvas, 20, 20, 0xFF8080FF, 3);
    expectPixel(canvas, 32, 20, kWhite);
}

TEST_F(ScenePaint, ZOrderReference)
{
    auto* back = rect(nullptr, 0, 0, 48, 32, 0xFF202020);
    auto* a = rect(back, 4, 4, 20, 20, kRed);
    auto* b = rect(back, 14, 8, 20, 20, kGreen);
    auto* c = rect(back, 24, 4, 20, 20, kBlue);
    // Painting order becomes c (0), a (1), b (2), although b was added before c. At x = 30 b
    // therefore covers c, and at x = 20 it covers a.
    b->setZValue(2);
    a->setZValue(1);
    (void)c;
    LuTestCanvas canvas(48, 32);
    canvas.render(scene_);
    expectPixel(canvas, 20, 12, kGreen);
    expectPixel(canvas, 30, 12, kGreen);
    expectPixel(canvas, 40, 12, kBlue);
    expectPixel(canvas, 6, 6, kRed);
    EXPECT_EQ(luCheckReference(canvas, referenceFolder(), L"zorder.png", 6), "");
}


// Runs a callback from its paint operation (once).
class CallbackItem : public LuGraphicsRectItem {
public:
    using LuGraphicsRectItem::LuGraphicsRectItem;
    std::function<void()> onPaint;
    int paints = 0;
    void paint(LuPainter* painter, const LuStyleOption* option) override
    {
        ++paints;
        // The base class paints before the callback runs, because the callback may delete this
        // item.
        LuGraphicsRectItem::paint(painter, option);
        if (onPaint) {
            // The callback is moved to a local and the member reset before the call. The function
            // object then outlives the item if the callback deletes it, and no member is touched
            // after f().
            auto f = std::move(onPaint);
            onPaint = nullptr;
            f();
        }
    }
};

TEST_F(ScenePaint, PaintMayDeleteOrReparentLaterItems)
{
    auto* root = rect(nullptr, 0, 0, 60, 20, kWhite);
    auto* first = new CallbackItem(root);
    first->setRect({0, 0, 10, 10});
    first->setFillColor(kRed);
    auto* later = new CallbackItem(root);
    later->setRect({20, 0, 10, 10});
    later->setFillColor(kGreen);
    auto* last = new CallbackItem(root);
    last->setRect({40, 0, 10, 10});
    last->setFillColor(kBlue);
    // Runs in the middle of the render, after the root has started on its children but before this
    // sibling's turn, so the pass must cope with a child vanishing ahead of it.
    first->onPaint = [&] { delete later; };
    LuTestCanvas canvas(60, 20);
    canvas.render(scene_);
    expectPixel(canvas, 45, 5, kBlue);
    expectPixel(canvas, 25, 5, kWhite); // the deleted sibling is not painted

    // Moved from an item already painted to one painted later: painted once in the pass.
    auto* other = rect(nullptr, 0, 10, 60, 10, kWhite);
    first->onPaint = [&] { last->setParentItem(other); };
    // The first render already painted this item, so the count restarts to measure the coming pass
    // alone.
    last->paints = 0;
    canvas.render(scene_);
    EXPECT_EQ(last->paints, 1);
    canvas.render(scene_);
    EXPECT_EQ(last->paints, 2);
    // An item deleting itself and its parent while it paints.
    first->onPaint = [&] { delete root; };
    canvas.render(scene_);
    EXPECT_EQ(scene_.topLevelItems().size(), 1u);
}

TEST_F(ScenePaint, DeepChainsPaintMoveAndDeleteWithoutRecursion)
{
    // 10,000 levels: one stack frame per level would overflow the thread's stack.
    auto* root = rect(nullptr, 0, 0, 20, 20, kRed);
    LuGraphicsItem* tip = root;
    for (int i = 0; i < 10000; ++i) tip = rect(tip, 0, 0, 20, 20, i % 2 ? kBlue : kRed); // the tip is blue
    LuTestCanvas canvas(40, 40);
    canvas.render(scene_);
    expectPixel(canvas, 10, 10, kBlue);
    // One move at the top must reach all 10,000 levels; the checks below read the tip's position,
    // depth, opacity and hit result through the whole chain.
    root->setPos(10, 10);
    EXPECT_EQ(tip->sceneBoundingRect(), (LuRectF{10, 10, 20, 20}));
    EXPECT_EQ(tip->depth(), 10000);
    EXPECT_DOUBLE_EQ(tip->effectiveOpacity(), 1.0);
    EXPECT_EQ(scene_.itemAt({15, 15}), tip);
    // A name that matches nothing makes the search run through the whole chain before it returns
    // null.
    EXPECT_EQ(root->findChild(LuString(L"none")), nullptr);
    canvas.clear(kWhite);
    canvas.render(scene_);
    expectPixel(canvas, 5, 5, kWhite);
    expectPixel(canvas, 15, 15, kBlue);
    delete root;
    EXPECT_TRUE(scene_.topLevelItems().empty());
}

TEST_F(ScenePaint, HitsSkipWhatAParentClipsAway)
{
    auto* clipper = rect(nullptr, 0, 0, 50, 20, kWhite);
    clipper->setFlag(LuGraphicsItem::ItemClipsChildrenToShape);
    auto* row = rect(clipper, 0, 10, 50, 40, kRed); // reaches below the clipper
    auto* below = rect(nullptr, 0, 30, 50, 20, kBlue);
    below->setZValue(-1); // under the clipper and its row
    EXPECT_EQ(scene_.itemAt({10, 15}), row);
    // The row spans y 10 to 50 but its parent clips it at 20, so the hit at y = 40 passes through
    // to the item with the lower z value.
    EXPECT_EQ(scene_.itemAt({10, 40}), below) << "the clipped-away part of the row is not hit";
    clipper->setFlag(LuGraphicsItem::ItemClipsChildrenToShape, false);
    EXPECT_EQ(scene_.itemAt({10, 40}), row);
}

} // namespace
