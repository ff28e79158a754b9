/*
 * Checks the function that turns a point in a window of 200 by 100 into a hit code: a table covers
 * the resize band, and two tests cover what a missing band and a drag area change.
 */
#include <gtest/gtest.h>

#include "uitoolkit/host/LuHitTest.h"

namespace {

struct HitCase {
    int x, y, expected;
};

class FrameHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(FrameHitTest, BandOfFourPixelsAtTheEdges)
{
    const HitCase& c = GetParam();
    EXPECT_EQ(luFrameHitTest(200, 100, c.x, c.y, true, false), c.expected) << c.x << "," << c.y;
}

// The band is 4 pixels wide on each side: x 0 to 3 and 196 to 199, y 0 to 3 and 96 to 99. Point
// (3, 3) lies in two bands and gives the corner, (4, 3) just in the top one.
INSTANTIATE_TEST_SUITE_P(Points, FrameHitTest,
                         ::testing::Values(HitCase{0, 0, HTTOPLEFT}, HitCase{3, 3, HTTOPLEFT}, HitCase{4, 3, HTTOP},
                                           HitCase{3, 4, HTLEFT}, HitCase{4, 4, HTCLIENT}, HitCase{199, 0, HTTOPRIGHT},
                                           HitCase{196, 3, HTTOPRIGHT}, HitCase{196, 50, HTRIGHT},
                                           HitCase{195, 50, HTCLIENT}, HitCase{0, 99, HTBOTTOMLEFT},
                                           HitCase{100, 99, HTBOTTOM}, HitCase{100, 96, HTBOTTOM},
                                           HitCase{100, 95, HTCLIENT}, HitCase{199, 99, HTBOTTOMRIGHT},
                                           HitCase{100, 0, HTTOP}, HitCase{0, 50, HTLEFT}));

TEST(FrameHitTest, WithoutResizeBorderNoPointIsABorder)
{
    // Runs from -1 to 100, and x to 200, so points one pixel outside the window are covered too.
    for (int y = -1; y <= 100; ++y)
        for (int x = -1; x <= 200; ++x) {
            const int plain = luFrameHitTest(200, 100, x, y, false, false);
            const int drag = luFrameHitTest(200, 100, x, y, false, true);
            ASSERT_EQ(plain, HTCLIENT) << x << "," << y;
            ASSERT_EQ(drag, HTCAPTION) << x << "," << y;
        }
}

TEST(FrameHitTest, DragAreasAreCaptionInsideTheBorders)
{
    EXPECT_EQ(luFrameHitTest(200, 100, 50, 50, true, true), HTCAPTION);
    EXPECT_EQ(luFrameHitTest(200, 100, 1, 50, true, true), HTLEFT) << "the border wins";
}

} // namespace
