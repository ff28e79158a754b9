/*
 * Checks image loading from end to end: path resolution, embedded and file data, GDI+ decoding,
 * the shared cache and frame selection. The theme images come from the embedded table, and the
 * animated one is a small GIF among the test data. Pixels are checked by drawing the bitmap onto a
 * canvas and reading a point back.
 */
#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "uitoolkit/resources/LuAssignLib.h"
#include "uitoolkit/resources/LuImage.h"
#include "uitoolkit/resources/tests/PaintSupport.h"

namespace {

using quelo::test::narrow;

struct ThemeImage {
    const wchar_t* name;
    int w, h;
};

// The default theme's names and sizes: layouts depend on them.
const ThemeImage kTheme[] = {
    {L"btn_4word_hover", 60, 20},
    {L"btn_4word_normal", 60, 20},
    {L"btn_4word_pushed", 60, 20},
    {L"button_disable", 15, 22},
    {L"button_focus", 15, 22},
    {L"button_hover", 15, 22},
    {L"button_normal", 15, 22},
    {L"button_pressdown", 15, 22},
    {L"checkbox_default_disable", 15, 15},
    {L"checkbox_default_hover", 16, 16},
    {L"checkbox_default_normal", 16, 16},
    {L"checkbox_default_pressdown", 16, 16},
    {L"checkbox_selected_disable", 15, 15},
    {L"checkbox_selected_hover", 16, 16},
    {L"checkbox_selected_normal", 16, 16},
    {L"checkbox_selected_pressdown", 16, 16},
    {L"checkbox_normal", 14, 14},
    {L"checkbox_selected", 14, 14},
    {L"close_down", 44, 22},
    {L"close_hover", 44, 22},
    {L"close_normal", 44, 22},
    {L"edit_disable", 22, 22},
    {L"edit_focus", 22, 22},
    {L"edit_hover", 22, 22},
    {L"edit_normal", 22, 22},
    {L"edit_pressdown", 22, 22},
    {L"head", 40, 40},
    {L"icon_background_hover", 20, 20},
    {L"icon_background_pressdown", 20, 20},
    {L"icon_notice", 16, 16},
    {L"mask_dialog", 225, 225},
    {L"mask_mainframe", 210, 510},
    {L"mask_popup", 150, 150},
    {L"max_down", 28, 22},
    {L"max_hover", 28, 22},
    {L"max_normal", 28, 22},
    {L"min_down", 28, 22},
    {L"min_hover", 28, 22},
    {L"min_normal", 28, 22},
    {L"restore_down", 28, 22},
    {L"restore_hover", 28, 22},
    {L"restore_normal", 28, 22},
    {L"shadow", 60, 60},
    {L"icon", 16, 16},
    {L"slider_hover", 12, 21},
    {L"scroll_bk", 12, 12},
    {L"slider_pressdown", 12, 21},
    {L"slider_normal", 12, 21},
};

// As a fixture member, the session is created before each test body and destroyed after the body's
// local images are gone.
class Image : public ::testing::Test {
protected:
    LuGdiplusSession gdiplus;
};

TEST_F(Image, DefaultThemeHasEveryImageAtItsSize)
{
    // Guards the table itself: a row lost by accident would otherwise just go unchecked.
    ASSERT_EQ(std::size(kTheme), 48u);
    for (const auto& t : kTheme) {
        const std::wstring path = std::wstring(L"lugui:") + t.name + L".png";
        LuImage img = LuImage::load(path);
        // A null image ends the test here, while a wrong size is reported and the loop goes on.
        ASSERT_FALSE(img.isNull()) << narrow(path);
        EXPECT_EQ(img.width(), t.w) << narrow(path);
        EXPECT_EQ(img.height(), t.h) << narrow(path);
        EXPECT_EQ(img.frameCount(), 1);
    }
}

TEST_F(Image, CacheSharesOneDecodePerResolvedPath)
{
    LuImage a = LuImage::load(L"lugui:shadow.png");
    LuImage b = LuImage::load(L"dll:///theme/gui/shadow.png");
    // The ".." is not folded away, and embedded names are matched exactly, so this path finds
    // nothing although shadow.png exists.
    LuImage c = LuImage::load(L"lugui:theme_dir_does_not_exist\\..\\shadow.png");
    ASSERT_FALSE(a.isNull());
    // Equality compares the shared data pointer, not pixels, so this holds only if both paths
    // reached the same cache entry.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.bitmap(), b.bitmap());
    EXPECT_TRUE(c.isNull());
    EXPECT_NE(LuImage::load(L"lugui:icon.png"), a);
}

TEST_F(Image, MissingOrBrokenDataGivesANullImage)
{
    EXPECT_TRUE(LuImage::load(L"lugui:no_such_image.png").isNull());
    // Fails earlier than the line above: the unknown assign stays unexpanded, so the path has no
    // ":///" and no mapping is asked.
    EXPECT_TRUE(LuImage::load(L"nosuchassign:x.png").isNull());
    quelo::test::TempFolder dir(L"img");
    // The file exists and can be read, so this case gets as far as the decoder. It starts like a
    // PNG but has no valid content.
    ASSERT_TRUE(quelo::test::writeFile(dir / L"bad.png", std::string("\x89PNG not really", 15)));
    EXPECT_TRUE(LuImage::load(L"file:///" + dir.path() + L"bad.png").isNull());
    LuImage null;
    EXPECT_EQ(null.width(), 0);
    EXPECT_EQ(null.frameCount(), 0);
    null.setActiveFrame(3); // harmless
    EXPECT_EQ(null.bitmap(), nullptr);
}

TEST_F(Image, FileImagesLoadThroughAnAssign)
{
    const std::wstring dataDir = quelo::test::unixToWindowsPath(QUELO_SOURCE_DIR "/uitoolkit/resources/tests/data");
    // The assign holds a folder, and resolving puts the "/" between it and the file name.
    LuAssignLib::instance().addAssign(L"rt_fixtures", L"file:///" + dataDir);
    LuImage gif = LuImage::load(L"rt_fixtures:three_frames.gif");
    ASSERT_FALSE(gif.isNull());
    EXPECT_EQ(gif.width(), 6);
    EXPECT_EQ(gif.height(), 4);
}

TEST_F(Image, AnimatedImageKnowsFramesAndDelays)
{
    const std::wstring dataDir = quelo::test::unixToWindowsPath(QUELO_SOURCE_DIR "/uitoolkit/resources/tests/data");
    LuImage gif = LuImage::load(L"file:///" + dataDir + L"/three_frames.gif");
    ASSERT_FALSE(gif.isNull());
    ASSERT_EQ(gif.frameCount(), 3);
    // The delays are stored as 10, 20 and 30 hundredths of a second. Frame 3 is past the end and
    // gives 0, since delays are not wrapped.
    EXPECT_EQ(gif.frameDelay(0), 100);
    EXPECT_EQ(gif.frameDelay(1), 200);
    EXPECT_EQ(gif.frameDelay(2), 300);
    EXPECT_EQ(gif.frameDelay(3), 0);

    struct FrameCase {
        int select, active;
        uint32_t colour;
    };
    // With 3 frames, 5 selects 5 - 3 = 2, 3 goes back to 0, and -1 counts from the end to 2. Each
    // frame has its own colour (red, green, blue), which shows that the bitmap really changed and
    // not just the stored number.
    const FrameCase cases[] = {
        {0, 0, 0xFFFF0000u}, {1, 1, 0xFF00FF00u}, {5, 2, 0xFF0000FFu}, {3, 0, 0xFFFF0000u}, {-1, 2, 0xFF0000FFu}};
    for (const auto& c : cases) {
        gif.setActiveFrame(c.select);
        EXPECT_EQ(gif.activeFrame(), c.active) << "frame " << c.select;
        // The canvas starts black, which matches none of the expected colours, so a draw that does
        // nothing fails the check.
        Canvas canvas(6, 4, 0xFF000000u);
        canvas.g->DrawImage(gif.bitmap(), 0, 0, 6, 4);
        EXPECT_TRUE(nearColour(canvas.at(3, 2), c.colour, 2))
            << "frame " << c.select << " shows " << std::hex << canvas.at(3, 2);
    }
    // The active frame sits in the cached data, so it is put back for whoever loads the same image
    // next.
    gif.setActiveFrame(0);
}

TEST_F(Image, StillImagesIgnoreFrameSelection)
{
    LuImage img = LuImage::load(L"lugui:head.png");
    ASSERT_FALSE(img.isNull());
    // With a single frame the call returns before touching GDI+, so the active frame stays 0
    // instead of being wrapped.
    img.setActiveFrame(4);
    EXPECT_EQ(img.activeFrame(), 0);
    EXPECT_EQ(img.frameDelay(0), 0);
}

} // namespace
