/*
 * Checks the text item's measured size, default font, wrapping and painting. Sizes are compared
 * with each other or with loose bounds rather than exact values, as glyph measurements depend on
 * the installed fonts.
 */
#include <gtest/gtest.h>

#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/testing/LuTestCanvas.h"
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"

namespace {

class TextItem : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so the GDI+ session exists before the test body
    // creates an item and outlasts it.
    LuGdiplusSession gdiplus_;
};

TEST_F(TextItem, SizeFollowsTheMeasuredText)
{
    LuGraphicsSimpleTextItem item;
    EXPECT_EQ(item.width(), 0.0);
    item.setText(LuString(L"Hello"));
    const double w = item.width(), h = item.height();
    EXPECT_GT(w, 10.0);
    EXPECT_GE(h, 12.0);
    item.setText(LuString(L"Hello "));
    EXPECT_GT(item.width(), w) << "trailing spaces count";
    item.setFontSize(28);
    // Going from 14 to 28 should about double the size; 1.5 leaves room for rounding in the
    // measurement.
    EXPECT_GT(item.width(), 1.5 * w);
    EXPECT_GT(item.height(), 1.5 * h);
    item.setText(LuString());
    EXPECT_EQ(item.width(), 0.0) << "an empty text is 0 wide";
    EXPECT_EQ(item.height(), 0.0);
}

TEST_F(TextItem, DefaultFontIsSimSun14Black)
{
    LuGraphicsSimpleTextItem item;
    EXPECT_EQ(item.font().family, LuString(L"SimSun"));
    EXPECT_EQ(item.font().pixelSize, 14);
    EXPECT_EQ(item.font().colour, 0xFF000000u);
    EXPECT_FALSE(item.font().bold());
    LuFont::setDefaultPixelSize(12);
    LuGraphicsSimpleTextItem later;
    // The default is shared by all items, so it is put back before the check; later already took
    // its size when it was built.
    LuFont::setDefaultPixelSize(14);
    EXPECT_EQ(later.font().pixelSize, 12) << "items built after a change take the new default";
}

TEST_F(TextItem, LayoutWidthWrapsLongText)
{
    LuGraphicsSimpleTextItem item;
    item.setText(LuString(L"C:\\Program Files\\Quelo\\4.0.1\\modules\\a_rather_long_file_name.dll"));
    const double oneLine = item.height();
    const double fullWidth = item.width();
    item.setLayoutWidth(120);
    EXPECT_LE(item.width(), 120.0);
    // Two lines at least, with one pixel of slack.
    EXPECT_GE(item.height(), 2 * oneLine - 1) << "wrapped onto further lines";
    // Zero turns wrapping off, which brings back the one-line width.
    item.setLayoutWidth(0);
    EXPECT_EQ(item.width(), fullWidth);
}

TEST_F(TextItem, PaintsInItsColourInsideItsRectangle)
{
    LuGraphicsScene scene;
    auto* item = new LuGraphicsSimpleTextItem(LuString(L"MMMM"), nullptr);
    scene.addItem(item);
    item->setColour(0xFFFFFFFFu);
    item->setBold(true);
    item->setPos(5, 4);
    LuTestCanvas canvas(120, 40, 0xFF000000u);
    canvas.render(scene);
    int lit = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool in = x >= 5 && x < 5 + item->width() && y >= 4 && y < 4 + item->height();
            // Masks out alpha and counts bright pixels of the white text on black, split by
            // whether they fall inside the item's rectangle.
            if ((canvas.pixel(x, y) & 0xFFFFFF) > 0x808080) (in ? lit : outside)++;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
}

} // namespace
