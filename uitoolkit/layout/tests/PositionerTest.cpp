#include "uitoolkit/layout/tests/LayoutTestSupport.h"

namespace {

TEST_F(LayoutTest, ColumnSkipsEmptyChildrenAndDropsTheLastSpacing)
{
    auto* col = new LuColumnPositioner(item(nullptr, L"host", 100, 100));
    col->setSpacing(5);
    auto* a = item(col, L"a", 40, 20);
    auto* empty = item(col, L"empty", 40, 0);
    auto* c = item(col, L"c", 60, 30);
    // 20 + 5 + 30 = 55: the zero-height child adds neither height nor spacing, and nothing follows
    // c.
    EXPECT_EQ(col->height(), 55);
    EXPECT_EQ(col->width(), 60);
    EXPECT_EQ(a->y(), 0);
    EXPECT_EQ(c->y(), 25);
    (void)empty;
    a->hide(); // a tracked child's visibility re-runs the layout
    EXPECT_EQ(c->y(), 0);
    EXPECT_EQ(col->height(), 30);
    a->show();
    a->setHeight(10);
    EXPECT_EQ(c->y(), 15);
    col->setSpacing(0);
    EXPECT_EQ(c->y(), 10);
    EXPECT_EQ(col->height(), 40);
    // Deleting a child must untrack it and close the gap, just as hiding it did.
    delete a;
    EXPECT_EQ(c->y(), 0);
    EXPECT_EQ(col->height(), 30);
    c->setParentItem(nullptr);
    EXPECT_EQ(col->height(), 0);
    c->setHeight(99); // no longer tracked
    EXPECT_EQ(col->height(), 0);
    // c left the tree when its parent was cleared, so the test deletes it itself.
    delete c;
    EXPECT_TRUE(warnings.empty());
}

TEST_F(LayoutTest, RowStacksAlongX)
{
    auto* row = new LuRowPositioner(item(nullptr, L"host", 100, 100));
    row->setSpacing(3);
    auto* a = item(row, L"a", 7, 13);
    auto* b = item(row, L"b", 24, 20);
    auto* c = item(row, L"c", 28, 20);
    // b starts at 7 + 3 = 10 and c at 10 + 24 + 3 = 37; the row ends at 37 + 28 = 65 and is as
    // high as its tallest child.
    EXPECT_EQ(a->x(), 0);
    EXPECT_EQ(b->x(), 10);
    EXPECT_EQ(c->x(), 37);
    EXPECT_EQ(row->width(), 65);
    EXPECT_EQ(row->height(), 20);
    b->setZValue(5); // painting order does not change the stacking order
    row->layout();
    EXPECT_EQ(b->x(), 10);
}

TEST_F(LayoutTest, PositionersWarnAboutAnchorsAlongTheirAxis)
{
    auto* host = item(nullptr, L"host", 100, 100);
    auto* col = new LuColumnPositioner(host);
    auto* a = item(col, L"a", 10, 10);
    auto* b = item(col, L"b", 10, 10);
    b->anchors()->setLeft(a, LuAnchors::Left); // across the column: allowed
    EXPECT_TRUE(warnings.empty());
    b->anchors()->setTop(a, LuAnchors::Bottom);
    a->setHeight(12); // the next layout pass finds the anchor
    // At least one, not exactly one, because a later layout pass may report the same anchor again.
    EXPECT_GE(
        warningCount("Cannot specify top, bottom, verticalCenter, fill or centerIn anchors for items inside Column"),
        1);
    auto* row = new LuRowPositioner(host);
    auto* c = item(row, L"c", 10, 10);
    auto* d = item(row, L"d", 10, 10);
    warnings.clear();
    d->anchors()->setCenterIn(c);
    EXPECT_GE(
        warningCount("Cannot specify left, right, horizontalCenter, fill or centerIn anchors for items inside Row"), 1);
}

TEST_F(LayoutTest, ScrollAreaStyleColumnOfTextLines)
{
    // The shape of the progress window's file list: a column whose size follows its lines.
    auto* frame = item(nullptr, L"frame", 438, 216);
    auto* column = new LuColumnPositioner(frame);
    auto* follower = item(frame, L"follower", 5, 5);
    // Anchored while the column is still empty, so the follower has to move as lines arrive,
    // ending at 10 * 14 = 140.
    follower->anchors()->setTop(column, LuAnchors::Bottom);
    for (int i = 0; i < 10; ++i) item(column, L"line", 300, 14);
    EXPECT_EQ(column->height(), 140);
    EXPECT_EQ(follower->y(), 140);
}


TEST_F(LayoutTest, BuildingALongColumnLooksAtEachChildAFewTimes)
{
    // Each child added, then sized: every layout run over all children would make this
    // quadratic in work (and cubic in time with a search per child).
    auto* col = new LuColumnPositioner(item(nullptr, L"host", 100, 100));
    col->setSpacing(1);
    const int n = 3000;
    LuGraphicsItem* lastChild = nullptr;
    for (int i = 0; i < n; ++i) lastChild = item(col, L"row", 10 + i % 7, 2);
    EXPECT_LT(col->childVisits(), 4ull * n);
    EXPECT_DOUBLE_EQ(lastChild->y(), (n - 1) * 3.0);
    EXPECT_DOUBLE_EQ(col->height(), n * 3.0 - 1);
    EXPECT_DOUBLE_EQ(col->width(), 16);
    // A change before the end still lays out everything after it.
    col->childItems().front()->setHeight(12);
    EXPECT_DOUBLE_EQ(lastChild->y(), (n - 1) * 3.0 + 10);
    lastChild->setHeight(5);
    EXPECT_DOUBLE_EQ(col->height(), n * 3.0 - 1 + 10 + 3);
    lastChild->hide();
    EXPECT_DOUBLE_EQ(col->height(), (n - 1) * 3.0 - 1 + 10);
}

} // namespace
