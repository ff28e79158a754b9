/*
 * Checks anchors by building small item trees and comparing the resulting geometry with figures
 * worked out by hand. The tests cover line anchors, fill, centre-in, baseline, margins, refused
 * requests, cycles and deleted targets. Warnings are collected by the fixture, so a test can
 * demand an exact message or none at all; most expectations follow a change to a target and thus
 * exercise the notification path as well as the first placement.
 */
#include "uitoolkit/layout/tests/LayoutTestSupport.h"

namespace {

using A = LuAnchors;

TEST_F(LayoutTest, LeftAndRightMarginsSetPositionAndWidth)
{
    auto* parent = item(nullptr, L"parent", 480, 100);
    auto* bar = item(parent, L"bar", 10, 10);
    // Margins set before any line is in use are just stored; they take effect when the lines are
    // added below.
    bar->anchors()->setLeftMargin(18);
    bar->anchors()->setRightMargin(10);
    bar->anchors()->setLeft(parent, A::Left);
    bar->anchors()->setRight(parent, A::Right);
    EXPECT_EQ(bar->x(), 18);
    // 480 - 18 - 10 = 452, and after the parent shrinks to 300 the same margins leave 272.
    EXPECT_EQ(bar->width(), 452);
    parent->setWidth(300); // the parent's resize re-applies
    EXPECT_EQ(bar->width(), 272);
    parent->setPos(50, 50); // moving the parent alone changes nothing inside it
    EXPECT_EQ(bar->x(), 18);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LayoutTest, HalfOfAnOddLengthRoundsUp)
{
    struct Case {
        // Both halves are rounded before they are subtracted. For 31 and 11 that is 16 - 6 = 10,
        // and for 100 and 7 it is 50 - 4 = 46, where plain division would give 46.5.
        double parentWidth, childWidth, x;
    } cases[] = {{31, 0, 16}, {30, 0, 15}, {31, 11, 10}, {100, 7, 46}, {0, 0, 0}};
    for (const Case& c : cases) {
        auto* parent = item(nullptr, L"p", c.parentWidth, 10);
        auto* child = item(parent, L"c", c.childWidth, 1);
        child->anchors()->setHorizontalCenter(parent, A::HCenter);
        EXPECT_EQ(child->x(), c.x) << c.parentWidth << " / " << c.childWidth;
        delete parent;
    }
}

TEST_F(LayoutTest, InvalidRequestsWarnAndKeepThePreviousAnchors)
{
    auto* parent = item(nullptr, L"parent", 200, 100);
    auto* sib = item(parent, L"sib", 20, 20);
    auto* box = item(parent, L"box", 10, 10);
    // A child of sib, so to box it is neither parent nor sibling.
    auto* grandchild = item(sib, L"grand", 5, 5);
    box->anchors()->setLeft(parent, A::Left);
    box->anchors()->setLeftMargin(7);
    box->anchors()->setTop(parent, A::Top);
    struct Case {
        int line;
        LuGraphicsItem* target;
        int edge;
        const char* message;
    } cases[] = {
        {A::Right, nullptr, A::Right, "Cannot anchor to a null item."},
        {A::Right, parent, A::Bottom, "Cannot anchor a horizontal edge to a vertical edge."},
        {A::HCenter, parent, A::Baseline, "Cannot anchor a horizontal edge to a vertical edge."},
        {A::Bottom, parent, A::Left, "Cannot anchor a vertical edge to a horizontal edge."},
        {A::Right, grandchild, A::Right, "Cannot anchor to an item that isn't a parent or sibling."},
        {A::Right, box, A::Left, "Cannot anchor item to self."},
        {A::Baseline, sib, A::Baseline,
         "Baseline anchor cannot be used in conjunction with top, bottom, or vcenter anchors."},
    };
    for (const Case& c : cases) {
        warnings.clear();
        box->anchors()->setLine(c.line, c.target, c.edge);
        ASSERT_EQ(warnings.size(), 1u) << c.message;
        EXPECT_EQ(warnings[0], std::string("box ") + c.message);
        // The refused line must not appear among the used ones, and the position stays at the left
        // margin of 7 and the top edge.
        EXPECT_EQ(box->anchors()->usedLines(), A::Left | A::Top) << c.message;
        EXPECT_EQ(box->x(), 7);
        EXPECT_EQ(box->y(), 0);
    }
    // Three lines of one group.
    box->anchors()->setRight(parent, A::Right);
    warnings.clear();
    box->anchors()->setHorizontalCenter(parent, A::HCenter);
    EXPECT_EQ(warnings, (std::vector<std::string>{"box Cannot specify left, right, and hcenter anchors."}));
    box->anchors()->setBottom(parent, A::Bottom);
    warnings.clear();
    box->anchors()->setVerticalCenter(sib, A::VCenter);
    EXPECT_EQ(warnings, (std::vector<std::string>{"box Cannot specify top, bottom, and vcenter anchors."}));
    // Neither refused centre line has disturbed the size given by the opposite edges.
    EXPECT_EQ(box->geometry(), (LuRectF{7, 0, 193, 100}));
    // Fill and centre-in accept only the parent or a sibling.
    warnings.clear();
    box->anchors()->setFill(grandchild);
    box->anchors()->setCenterIn(grandchild);
    // Both setters report the same text, so the count shows that each of them refused.
    EXPECT_EQ(warningCount("box Cannot anchor to an item that isn't a parent or sibling."), 2);
    EXPECT_EQ(box->anchors()->fill(), nullptr);
}

TEST_F(LayoutTest, SiblingsAnchoredToEachOtherStopWithALoopWarning)
{
    auto* parent = item(nullptr, L"parent", 300, 100);
    auto* a = item(parent, L"a", 20, 10);
    auto* b = item(parent, L"b", 20, 10);
    b->anchors()->setRightMargin(-10); // b.right = a.left + 10
    b->anchors()->setRight(a, A::Left);
    a->anchors()->setLeftMargin(10); // a.left = b.right + 10: never satisfied
    // Closes the cycle. b stands at -10, so its right edge is 10 and a goes to 20. That sends b to
    // 10, a to 40 and b to 30; the next update of a would be its third level and is refused.
    a->anchors()->setLeft(b, A::Right);
    // Either item may be the one that reports, so the two counts are added.
    EXPECT_GE(warningCount("a Possible anchor loop detected on horizontal anchor.") +
                  warningCount("b Possible anchor loop detected on horizontal anchor."),
              1);
    // The pass ended: the items are still usable and a new change ends the same way.
    warnings.clear();
    // The new width makes a apply its left line again. b's right edge is now 50, which asks for 60
    // where a stands at 40, so the cycle starts moving once more.
    a->setWidth(30);
    EXPECT_FALSE(warnings.empty());
    for (auto& w : warnings)
        EXPECT_NE(w.find("Possible anchor loop detected on horizontal anchor."), std::string::npos) << w;
}

TEST_F(LayoutTest, CycleThroughThreeItemsEnds)
{
    auto* parent = item(nullptr, L"parent", 300, 100);
    auto* a = item(parent, L"a", 10, 10);
    auto* b = item(parent, L"b", 10, 10);
    auto* c = item(parent, L"c", 10, 10);
    a->anchors()->setTopMargin(1);
    b->anchors()->setTopMargin(1);
    c->anchors()->setTopMargin(1);
    a->anchors()->setTop(b, A::Bottom);
    b->anchors()->setTop(c, A::Bottom);
    // Up to here the three form a chain that can be satisfied: b at 11 and a at 22. This line puts
    // c at 33 and makes b depend on that move, so each round pushes all three further down.
    c->anchors()->setTop(a, A::Bottom);
    int loops = 0;
    // Matches the message without the item name, because any of the three may report the loop.
    for (auto& w : warnings) loops += w.find("Possible anchor loop detected on vertical anchor.") != std::string::npos;
    EXPECT_GE(loops, 1);
}

TEST_F(LayoutTest, SiblingTargetsFollowMovesAndResizes)
{
    auto* parent = item(nullptr, L"parent", 300, 100);
    auto* logo = item(parent, L"logo", 36, 34);
    auto* caption = item(parent, L"caption", 47, 24);
    caption->anchors()->setLeftMargin(2);
    caption->anchors()->setLeft(logo, A::Right);
    caption->anchors()->setVerticalCenter(logo, A::VCenter);
    // x is 36 + 2 = 38; y is half of 34 less half of 24, 17 - 12 = 5.
    EXPECT_EQ(caption->pos(), (LuPointF{38, 5}));
    logo->setPos(18, 8);
    // The sibling's move is added to both coordinates, here 18 and 8.
    EXPECT_EQ(caption->pos(), (LuPointF{56, 13}));
    logo->setSize(40, 40);
    // The wider logo ends at 58, plus the margin 2; its centre is at 8 + 20 = 28, less 12.
    EXPECT_EQ(caption->pos(), (LuPointF{60, 16}));
    delete logo; // the references are dropped; nothing moves any more
    // Both lines pointed to logo, so both bits must be gone.
    EXPECT_EQ(caption->anchors()->usedLines(), 0);
    parent->setSize(500, 500);
    EXPECT_EQ(caption->pos(), (LuPointF{60, 16}));
}

TEST_F(LayoutTest, OwnSizeChangesKeepCentredAndRightAlignedItemsInPlace)
{
    auto* parent = item(nullptr, L"parent", 100, 50);
    auto* centred = item(parent, L"centred", 10, 10);
    centred->anchors()->setHorizontalCenter(parent, A::HCenter);
    auto* right = item(parent, L"right", 10, 10);
    right->anchors()->setRight(parent, A::Right);
    centred->setWidth(30); // like a text item whose text changed
    right->setWidth(40);
    // With one line per item the width is free and the position makes up for it: 50 - 15 = 35 for
    // the centred item and 100 - 40 = 60 for the right-aligned one.
    EXPECT_EQ(centred->x(), 35);
    EXPECT_EQ(right->x(), 60);
}

TEST_F(LayoutTest, FillCentreInAndBaseline)
{
    auto* parent = item(nullptr, L"parent", 320, 180);
    auto* page = item(parent, L"page", 1, 1);
    page->anchors()->setMargins(5);
    // Replaces the common margin on one side, so the fill is 320 - 32 - 5 = 283 wide and 180 - 10
    // = 170 high.
    page->anchors()->setLeftMargin(32);
    page->anchors()->setFill(parent);
    EXPECT_EQ(page->geometry(), (LuRectF{32, 5, 283, 170}));
    auto* sib = item(parent, L"sib", 50, 40);
    sib->setPos(100, 100);
    auto* over = item(parent, L"over", 1, 1);
    over->anchors()->setFill(sib);
    // A filled sibling passes on its position as well as its size, whereas a filled parent counts
    // as starting at 0.
    EXPECT_EQ(over->geometry(), (LuRectF{100, 100, 50, 40}));
    sib->setPos(0, 0);
    EXPECT_EQ(over->pos(), (LuPointF{0, 0}));
    auto* label = item(parent, L"label", 21, 9);
    label->anchors()->setHorizontalCenterOffset(2);
    label->anchors()->setCenterIn(parent);
    // The label's halves round up, 21 to 11 and 9 to 5, and the offset of 2 acts on x alone.
    EXPECT_EQ(label->pos(), (LuPointF{160 - 11 + 2, 90 - 5}));
    parent->setSize(321, 181);
    // One more unit of parent size moves the rounded centres from 160 to 161 and from 90 to 91,
    // while the fill simply grows by one each way.
    EXPECT_EQ(label->pos(), (LuPointF{161 - 11 + 2, 91 - 5}));
    EXPECT_EQ(page->geometry(), (LuRectF{32, 5, 284, 171}));
    auto* text = item(parent, L"text", 30, 14);
    text->setBaselineOffset(11);
    sib->setBaselineOffset(30);
    text->anchors()->setBaselineOffset(1);
    text->anchors()->setBaseline(sib, A::Baseline);
    // sib was moved back to y 0 above, so its baseline lies at 30.
    EXPECT_EQ(text->y(), 0 + 30 - 11 + 1);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LayoutTest, MarginsTakeTheCommonValueWhereNotSetApart)
{
    auto* parent = item(nullptr, L"parent", 100, 100);
    auto* box = item(parent, L"box", 10, 10);
    A* a = box->anchors();
    a->setLeftMargin(3);
    a->setMargins(10);
    // 3 is neither 0 nor the old common value, so it counts as set apart.
    EXPECT_EQ(a->leftMargin(), 3);
    EXPECT_EQ(a->rightMargin(), 10);
    EXPECT_EQ(a->topMargin(), 10);
    a->setBottomMargin(4);
    a->setMargins(20); // margins equal to the old common value follow it
    EXPECT_EQ(a->leftMargin(), 3);
    EXPECT_EQ(a->rightMargin(), 20);
    EXPECT_EQ(a->topMargin(), 20);
    EXPECT_EQ(a->bottomMargin(), 4);
    a->setRight(parent, A::Right);
    a->setBottom(parent, A::Bottom);
    // 100 - 20 - 10 = 70 and 100 - 4 - 10 = 86. The left margin of 3 plays no part, as no left
    // line is in use.
    EXPECT_EQ(box->pos(), (LuPointF{70, 86}));
    a->setMargins(0);
    // The right margin follows the common value from 20 to 0, while the bottom margin keeps its 4.
    EXPECT_EQ(box->pos(), (LuPointF{90, 86}));
}

} // namespace
