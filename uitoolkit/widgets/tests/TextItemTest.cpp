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

namespace {

// Rows of a white-on-black rendering of `text` that hold lit pixels.
std::vector<bool> litRows(const wchar_t* text, int height)
{
    LuGraphicsScene scene;
    auto* item = new LuGraphicsSimpleTextItem(LuString(text), nullptr);
    scene.addItem(item);
    item->setColour(0xFFFFFFFFu);
    LuTestCanvas canvas(120, height, 0xFF000000u);
    canvas.render(scene);
    std::vector<bool> rows(static_cast<size_t>(height), false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 120; ++x)
            if ((canvas.pixel(x, y) & 0xFFFFFF) > 0x808080) rows[static_cast<size_t>(y)] = true;
    return rows;
}

TEST_F(TextItem, EmptyLinesKeepTheirPlace)
{
    LuGraphicsSimpleTextItem one;
    one.setText(LuString(L"MM"));
    const double line = one.height();
    ASSERT_GT(line, 8.0);
    struct Case {
        const wchar_t* text;
        int lines;
    } cases[] = {
        {L"MM\nMM", 2}, {L"MM\n\nMM", 3}, {L"MM\r\n\r\nMM", 3}, {L"MM\n\n\nMM", 4}, {L"\nMM", 2}, {L"MM\r\nMM", 2},
    };
    for (const auto& c : cases) {
        LuGraphicsSimpleTextItem item;
        item.setText(LuString(c.text));
        EXPECT_NEAR(item.height(), c.lines * line, 2.0) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(item.text(), LuString(c.text)) << "the text itself is kept as given";
    }
    // Drawn: the second line's band stays dark, the third holds the second "MM".
    const int h = static_cast<int>(3 * line) + 4;
    const std::vector<bool> rows = litRows(L"MM\n\nMM", h);
    int second = 0, third = 0;
    for (int y = static_cast<int>(line) + 1; y < static_cast<int>(2 * line) - 1; ++y) second += rows[y];
    for (int y = static_cast<int>(2 * line) + 1; y < static_cast<int>(3 * line) - 1; ++y) third += rows[y];
    EXPECT_EQ(second, 0) << "the empty line shows nothing";
    EXPECT_GT(third, 3) << "the line after the empty one is drawn below it";
}

} // namespace
