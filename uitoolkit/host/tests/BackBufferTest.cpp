#include <gtest/gtest.h>
#include "common/Handle.h"

#include "uitoolkit/host/LuBackBuffer.h"
#include "uitoolkit/host/tests/HostTestSupport.h"

namespace {

TEST(BackBuffer, IsReusedUntilTheSizeChanges)
{
    LuBackBuffer bb;
    EXPECT_FALSE(bb.valid());
    ASSERT_TRUE(bb.resize(64, 32));
    uint32_t* first = bb.pixels();
    first[5] = 0x12345678u;
    EXPECT_TRUE(bb.resize(64, 32));
    EXPECT_EQ(bb.allocations(), 1);
    EXPECT_EQ(bb.pixels(), first);
    EXPECT_EQ(bb.pixel(5, 0), 0x12345678u) << "same size keeps the buffer and its pixels";
    ASSERT_TRUE(bb.resize(65, 32));
    EXPECT_EQ(bb.allocations(), 2);
    EXPECT_EQ(bb.width(), 65);
    EXPECT_FALSE(bb.resize(0, 10));
    EXPECT_FALSE(bb.valid());
}

TEST(BackBuffer, TopDownPixelsAreWhatTheDeviceContextDraws)
{
    LuBackBuffer bb;
    ASSERT_TRUE(bb.resize(40, 30));
    RECT r{10, 2, 12, 4};
    {
        const quelo::ScopedBrush brush(::CreateSolidBrush(RGB(0x11, 0x22, 0x33)));
        ::FillRect(bb.dc(), &r, brush.get());
    }
    ::GdiFlush();
    EXPECT_EQ(bb.pixel(10, 2) & 0xFFFFFF, 0x112233u) << "row 2 from the top";
    EXPECT_EQ(bb.pixel(10, 27) & 0xFFFFFF, 0u);
}

TEST(BackBuffer, PushesToALayeredWindowInOneCall)
{
    HWND h = hosttest::makeWindow(120, 90, 60, 40, true);
    ASSERT_NE(h, nullptr);
    LuBackBuffer bb;
    ASSERT_TRUE(bb.resize(60, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) bb.pixels()[y * 60 + x] = x < 30 ? 0xFFC01020u : 0xFF2040E0u;
    ::ShowWindow(h, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(bb.pushLayered(h, POINT{120, 90}));
    RECT wr;
    ::GetWindowRect(h, &wr);
    EXPECT_EQ(wr.left, 120);
    EXPECT_EQ(wr.right - wr.left, 60);
    // Screen (125, 95) is buffer pixel (5, 5) in the left half; (170, 120) is (50, 30) in the
    // right half.
    EXPECT_TRUE(hosttest::pumpUntil([] { return hosttest::screenPixel(125, 95) == 0xC01020u; }, 2000))
        << std::hex << hosttest::screenPixel(125, 95);
    EXPECT_EQ(hosttest::screenPixel(170, 120), 0x2040E0u);
    // Moving by pushing at another position.
    ASSERT_TRUE(bb.pushLayered(h, POINT{300, 200}));
    ::GetWindowRect(h, &wr);
    EXPECT_EQ(wr.left, 300);
    EXPECT_EQ(wr.top, 200);
    ::DestroyWindow(h);
}

} // namespace
