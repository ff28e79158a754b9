/*
 * Renders scene items onto a small in-memory canvas and reads single pixels back, so sizes,
 * offsets, borders, layer order and fades are judged by what is painted. Each test puts its items
 * into the fixture's scene, changes them through their setters and renders again after clearing
 * the canvas. The frame tests add a stepped clock: a fade or an image animation moves on when the
 * test runs frames or advances the clock and ticks the animator. Source images are mostly plain
 * colours, so one pixel tells which layer or image lies on top.
 */
#include <gtest/gtest.h>

#include "uitoolkit/animation/tests/AnimationTestSupport.h"
#include "uitoolkit/resources/LuGraphicsFrameItem.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/resources/LuImageAnimator.h"
#include "uitoolkit/resources/tests/PaintSupport.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/testing/LuTestCanvas.h"
#include "testsupport/TestSupport.h"

namespace {

constexpr uint32_t kBack = 0xFF000000u;

// Encodes the pixels as PNG and decodes them again, since the toolkit image is built from file
// bytes. PNG is lossless, so the tests may compare exact colours.
LuImage solidImage(int w, int h, uint32_t argb)
{
    std::vector<uint32_t> px(w * h, argb);
    auto bmp = bitmapFrom(w, h, px);
    const auto bytes = pngBytes(*bmp);
    return LuImage::fromBytes(bytes.data(), bytes.size());
}

// The path points into the source tree, which must therefore be present when the test runs.
// QUELO_SOURCE_DIR has to be a string literal, because it is joined to the next literal at compile
// time.
std::wstring fixture(const wchar_t* name)
{
    return L"file:///" + quelo::test::unixToWindowsPath(QUELO_SOURCE_DIR "/uitoolkit/resources/tests/data") + L"/" +
           name;
}

class Items : public ::testing::Test {
protected:
    // The session belongs to the suite, not to a test, so it outlives each test's scene and
    // images. FrameItem inherits both functions, so its suite opens and closes a session of its
    // own through the same pointer.
    static void SetUpTestSuite() { gdiplus_ = new LuGdiplusSession(); }
    static void TearDownTestSuite()
    {
        delete gdiplus_;
        gdiplus_ = nullptr;
    }
    static LuGdiplusSession* gdiplus_;
    LuGraphicsScene scene_;
};
LuGdiplusSession* Items::gdiplus_ = nullptr;

TEST_F(Items, PixmapItemTakesTheImageSizeAndScalesItToItsRectangle)
{
    auto* item = new LuGraphicsPixmapItem();
    scene_.addItem(item);
    item->setImage(solidImage(6, 4, 0xFFC02040u));
    EXPECT_EQ(item->localRect(), (LuRectF{0, 0, 6, 4}));
    item->setPos(3, 2);
    item->setSize(12, 8);
    LuTestCanvas canvas(30, 20, kBack);
    canvas.render(scene_);
    // At (3, 2) with size 12 x 8 the item covers columns 3 to 14 and rows 2 to 9, so (14, 9) is
    // the last pixel inside and (15, 9) the first one outside.
    EXPECT_EQ(canvas.pixel(3, 2), 0xFFC02040u);
    EXPECT_EQ(canvas.pixel(14, 9), 0xFFC02040u);
    EXPECT_EQ(canvas.pixel(15, 9), kBack);
    EXPECT_EQ(canvas.pixel(2, 2), kBack);
    // The offset moves the drawing inside the item.
    item->setOffset(2, 1);
    canvas.clear(kBack);
    canvas.render(scene_);
    // The drawing keeps its 12 x 8 size and now starts at (3 + 2, 2 + 1) = (5, 3), so it ends at
    // (16, 10), beyond the item's own rectangle.
    EXPECT_EQ(canvas.pixel(5, 3), 0xFFC02040u);
    EXPECT_EQ(canvas.pixel(4, 3), kBack);
    EXPECT_EQ(canvas.pixel(16, 10), 0xFFC02040u);
    EXPECT_EQ(canvas.pixel(17, 10), kBack);
    // A missing image leaves an empty item that paints nothing.
    item->setImage(LuImage::load(L"lugui:not_there.png"));
    // The size set by hand does not survive either: without an image the rectangle is empty.
    EXPECT_TRUE(item->localRect().isEmpty());
    canvas.clear(kBack);
    canvas.render(scene_);
    EXPECT_EQ(canvas.pixel(5, 4), kBack);
}

TEST_F(Items, MarginsPixmapItemPaintsANinePatch)
{
    // 8 x 8: a 2-pixel red frame around a blue centre.
    std::vector<uint32_t> px(64, 0xFF0000FFu);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (x < 2 || y < 2 || x >= 6 || y >= 6) px[y * 8 + x] = 0xFFFF0000u;
    auto bmp = bitmapFrom(8, 8, px);
    const auto bytes = pngBytes(*bmp);
    auto* item = new LuGraphicsMarginsPixmapItem();
    scene_.addItem(item);
    item->setImage(LuImage::fromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(item->size(), (LuSizeF{8, 8}));
    EXPECT_TRUE(item->drawCentre());
    item->setBorders(2, 2, 2, 2);
    item->setSize(40, 30);
    LuTestCanvas canvas(50, 40, kBack);
    canvas.render(scene_);
    // With 2-pixel borders on a 40 x 30 item the centre spans columns 2 to 37 and rows 2 to 27.
    // Row 28 is already bottom border, and column 41 lies outside the item.
    EXPECT_EQ(canvas.pixel(1, 15), 0xFFFF0000u) << "left border keeps its width";
    EXPECT_EQ(canvas.pixel(38, 15), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(2, 15), 0xFF0000FFu) << "centre starts right after the border";
    EXPECT_EQ(canvas.pixel(37, 27), 0xFF0000FFu);
    EXPECT_EQ(canvas.pixel(20, 28), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(41, 15), kBack);
    item->setDrawCentre(false);
    canvas.clear(kBack);
    canvas.render(scene_);
    // The backdrop shows through the middle, while the corner at (0, 0) is still painted.
    EXPECT_EQ(canvas.pixel(20, 15), kBack);
    EXPECT_EQ(canvas.pixel(0, 0), 0xFFFF0000u);
}

class FrameItem : public Items {
protected:
    // Gives every state its own opaque colour, so the middle pixel of a rendered frame names the
    // state shown.
    LuGraphicsFrameItem* makeFrame()
    {
        auto* f = new LuGraphicsFrameItem();
        scene_.addItem(f);
        f->setStateImage(LuGraphicsFrameItem::Normal, solidImage(10, 10, 0xFF101010u));
        f->setStateImage(LuGraphicsFrameItem::Hover, solidImage(10, 10, 0xFF20A020u));
        f->setStateImage(LuGraphicsFrameItem::Pressed, solidImage(10, 10, 0xFFA02020u));
        f->setStateImage(LuGraphicsFrameItem::Disabled, solidImage(10, 10, 0xFF808080u));
        f->setBorders(3, 3, 3, 3);
        // Set after the images on purpose of the size check below: layers that already exist must
        // follow a later resize of the frame.
        f->setSize(40, 20);
        return f;
    }
    VirtualFrames frames_;
};

TEST_F(FrameItem, HoverFadesInOver150msAndOutOver380ms)
{
    LuGraphicsFrameItem* f = makeFrame();
    LuGraphicsMarginsPixmapItem* hover = f->layer(LuGraphicsFrameItem::Hover);
    ASSERT_NE(hover, nullptr);
    EXPECT_FALSE(hover->isVisible());
    EXPECT_EQ(hover->size(), (LuSizeF{40, 20})) << "layers fill the frame";
    EXPECT_TRUE(f->isStateAnimated(LuGraphicsFrameItem::Hover));

    f->setHover(true);
    // The layer becomes visible at once but fully transparent; opacity rises only as frames pass.
    EXPECT_TRUE(hover->isVisible());
    EXPECT_DOUBLE_EQ(hover->opacity(), 0.0);
    int elapsed = 0;
    // The limit on elapsed time turns a fade that never finishes into a failed check instead of an
    // endless loop.
    while (hover->opacity() < 1.0 && elapsed < 1000) {
        frames_.frame();
        elapsed += LuAnimationDriver::kFrameMs;
        // The fade is linear, so 80 of 150 ms gives about 0.533. The check runs only if the frame
        // length divides 80.
        if (elapsed == 80) EXPECT_NEAR(hover->opacity(), 80.0 / 150, 0.01);
    }
    EXPECT_GE(elapsed, 150);
    // Time is counted in whole frames, so the fade ends on the first frame at or after 150 ms.
    // Frames of 20 ms, for example, would end it at 160.
    EXPECT_LT(elapsed, 150 + LuAnimationDriver::kFrameMs) << "fade in took " << elapsed << " ms";

    LuTestCanvas canvas(40, 20, kBack);
    canvas.render(scene_);
    EXPECT_EQ(canvas.pixel(20, 10), 0xFF20A020u) << "the hover layer lies above the normal one";

    f->setHover(false);
    // Leaving starts from full opacity, so nothing jumps before the first frame of the fade out.
    EXPECT_DOUBLE_EQ(hover->opacity(), 1.0);
    elapsed = 0;
    while (hover->opacity() > 0.0 && elapsed < 2000) {
        frames_.frame();
        elapsed += LuAnimationDriver::kFrameMs;
    }
    EXPECT_GE(elapsed, 380);
    EXPECT_LT(elapsed, 380 + LuAnimationDriver::kFrameMs) << "fade out took " << elapsed << " ms";
    canvas.clear(kBack);
    canvas.render(scene_);
    EXPECT_EQ(canvas.pixel(20, 10), 0xFF101010u);
}

TEST_F(FrameItem, StatesThatDoNotFadeSwitchAtOnce)
{
    LuGraphicsFrameItem* f = makeFrame();
    LuTestCanvas canvas(40, 20, kBack);
    f->setPressed(true);
    EXPECT_TRUE(f->isPressed());
    // No frame is run between the state change and the render, so a fading layer would still be
    // transparent here.
    canvas.render(scene_);
    EXPECT_EQ(canvas.pixel(20, 10), 0xFFA02020u);
    f->setPressed(false);
    f->setFrameEnabled(false);
    canvas.clear(kBack);
    canvas.render(scene_);
    EXPECT_EQ(canvas.pixel(20, 10), 0xFF808080u);
    EXPECT_FALSE(f->layer(LuGraphicsFrameItem::Pressed)->isVisible());
    // Marking pressed as animated makes it fade too.
    f->setFrameEnabled(true);
    f->setStateAnimated(LuGraphicsFrameItem::Pressed, true);
    f->setPressed(true);
    EXPECT_DOUBLE_EQ(f->layer(LuGraphicsFrameItem::Pressed)->opacity(), 0.0);
    // Slightly more than the 150 ms of a fade in, so the fade must have reached its end.
    frames_.run(160);
    EXPECT_DOUBLE_EQ(f->layer(LuGraphicsFrameItem::Pressed)->opacity(), 1.0);
}

TEST_F(FrameItem, FillColourLiesUnderTheLayers)
{
    auto* f = new LuGraphicsFrameItem();
    scene_.addItem(f);
    f->setSize(20, 10);
    f->setFillColour(0xFF336699u);
    LuTestCanvas canvas(30, 20, kBack);
    canvas.render(scene_);
    // Without a state image the fill alone covers the 20 x 10 frame; the opaque normal image set
    // afterwards hides it.
    EXPECT_EQ(canvas.pixel(5, 5), 0xFF336699u);
    EXPECT_EQ(canvas.pixel(25, 5), kBack);
    f->setStateImage(LuGraphicsFrameItem::Normal, solidImage(4, 4, 0xFFEEDDCCu));
    canvas.clear(kBack);
    canvas.render(scene_);
    EXPECT_EQ(canvas.pixel(5, 5), 0xFFEEDDCCu);
}

TEST_F(FrameItem, AnimatedImageAdvancesByItsFrameDelays)
{
    LuImage gif = LuImage::load(fixture(L"three_frames.gif"));
    ASSERT_EQ(gif.frameCount(), 3);
    // The active frame is shared by all users of the cached image, so the test starts from a known
    // frame and puts it back at the end.
    gif.setActiveFrame(0);
    auto* a = new LuGraphicsFrameItem();
    auto* b = new LuGraphicsFrameItem(); // shares the cached image
    scene_.addItem(a);
    scene_.addItem(b);
    a->setSize(6, 4);
    a->setStateImage(LuGraphicsFrameItem::Normal, gif);
    b->setStateImage(LuGraphicsFrameItem::Normal, gif);
    auto& animator = LuImageAnimator::instance();
    EXPECT_TRUE(animator.isAnimating(gif));
    EXPECT_EQ(animator.interval(), 100);

    LuTestCanvas canvas(6, 4, kBack);
    // (ms to let pass, frame expected after it, timer interval after it): delays 100, 200, 300.
    const int steps[][3] = {{60, 0, 40}, {40, 1, 200}, {199, 1, 1}, {1, 2, 300}, {300, 0, 100}, {100, 1, 200}};
    // The interval is what remains of the current delay: after 60 ms frame 0 has 40 left, and 40
    // ms later frame 1 begins with its full 200. The fifth step wraps from frame 2 to frame 0, and
    // the last one leaves frame 1, the green one, for the render below.
    for (const auto& s : steps) {
        frames_.clock().advance(s[0]);
        animator.tick();
        EXPECT_EQ(gif.activeFrame(), s[1]) << "after " << s[0] << " ms more";
        EXPECT_EQ(animator.interval(), s[2]);
    }
    canvas.render(scene_);
    EXPECT_TRUE(nearColour(canvas.pixel(3, 2), 0xFF00FF00u, 2)) << std::hex << canvas.pixel(3, 2);

    delete a;
    // The second item still uses the image, so removing the first must not stop it.
    EXPECT_TRUE(animator.isAnimating(gif));
    delete b;
    EXPECT_FALSE(animator.isAnimating(gif));
    EXPECT_EQ(animator.interval(), -1) << "the shared timer stops with the last animated item";
    gif.setActiveFrame(0);
}


TEST_F(FrameItem, AStateImageSetAgainFadesLikeTheFirst)
{
    LuGraphicsFrameItem* f = makeFrame();
    f->setHover(true);
    f->setHover(false);
    // The null image arrives just after a fade out was started, with no frame run in between, so
    // the old fade is still unfinished when its layer is replaced.
    f->setStateImage(LuGraphicsFrameItem::Hover, LuImage());
    f->setStateImage(LuGraphicsFrameItem::Hover, solidImage(10, 10, 0xFF20A020u));
    // Fetched only after the replacement, because a pointer taken earlier could refer to the old
    // layer.
    LuGraphicsMarginsPixmapItem* hover = f->layer(LuGraphicsFrameItem::Hover);
    ASSERT_NE(hover, nullptr);
    f->setHover(true);
    EXPECT_DOUBLE_EQ(hover->opacity(), 0.0) << "the new layer fades in";
    // Twenty frames cover the 150 ms fade in if a frame lasts at least 7.5 ms; the forty below
    // cover 380 ms from 9.5 ms a frame.
    for (int i = 0; i < 20; ++i) frames_.frame();
    EXPECT_DOUBLE_EQ(hover->opacity(), 1.0);
    f->setHover(false);
    for (int i = 0; i < 40; ++i) frames_.frame();
    EXPECT_DOUBLE_EQ(hover->opacity(), 0.0) << "and out";
}

} // namespace
