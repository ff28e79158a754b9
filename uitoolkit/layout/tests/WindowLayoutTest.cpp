// The anchor trees of the uninstaller's two windows, with plain rectangles in place of images
// and texts, checked to the pixel.
#include "uitoolkit/layout/tests/LayoutTestSupport.h"

namespace {

using A = LuAnchors;

// Shared builders for both window tests. A test calls frame() first, hangs its own tree under the
// returned window item, and compares rectangles in that window's coordinates.
class WindowLayout : public LayoutTest {
protected:
    // The frame window's own tree: the full content layer, the content container inset by the
    // shadow width (5) and the window item filling it.
    LuGraphicsItem* frame(double w, double h)
    {
        // Kept in a member because resizing this root is how a test resizes the whole window; the
        // items below follow through their fill anchors.
        full_ = item(nullptr, L"_fullcontentlayer", w, h);
        auto* container = item(full_, L"contentcontainerlayer");
        // A 5 pixel margin on all four sides turns a 330 x 190 layer into a container at (5, 5) of
        // 320 x 180.
        container->anchors()->setMargins(5);
        container->anchors()->setFill(full_);
        auto* window = item(container, L"window");
        window->setZValue(2);
        window->anchors()->setFill(container);
        return window;
    }
    // A push button with its content item and, for text-only buttons, a centred text.
    LuGraphicsItem* button(LuGraphicsItem* parent, const wchar_t* name, double w, double h, double textW = 0,
                           double textH = 0)
    {
        // The button keeps the size given here, and its content and text follow from it: a 24 x 12
        // text in a 74 x 32 button lands at (25, 10).
        auto* b = item(parent, name, w, h);
        auto* content = item(b, L"content");
        content->anchors()->setFill(b);
        if (textW > 0) {
            auto* text = item(content, L"text", textW, textH);
            text->anchors()->setCenterIn(content);
        }
        return b;
    }
    // The text hangs under the content item, not directly under the button, so looking it up from
    // the button relies on findChild searching deeper levels.
    static LuGraphicsItem* child(LuGraphicsItem* i, const wchar_t* name) { return i->findChild(name); }
    LuGraphicsItem* full_ = nullptr;
};

// Lays out the prompt window with its two pages, checks it at 330 x 190 with the confirm page
// showing, then resizes it, swaps the pages and checks again. Both pages are built up front, so
// the second half tests how existing anchors react and sets no new ones.
TEST_F(WindowLayout, PromptWindow)
{
    LuGraphicsItem* w = frame(330, 190);
    EXPECT_EQ(rectIn(w, nullptr), (LuRectF{5, 5, 320, 180}));

    auto* background = item(w, L"background", 4, 180);
    // The fill replaces the initial 4 x 180 size, giving 320 x 180.
    background->anchors()->setFill(w);

    auto* titleBar = item(w, L"titlebar", 0, 34);
    // A hidden title bar still counts for layout: its bottom edge at 34 is where the page holder
    // starts.
    titleBar->hide();
    titleBar->anchors()->setTop(w, A::Top);
    titleBar->anchors()->setLeft(w, A::Left);
    // Left and right anchors together set the width, so the initial 0 becomes 320.
    titleBar->anchors()->setRight(w, A::Right);
    auto* caption = item(titleBar, L"caption", 47, 24);
    caption->anchors()->setLeftMargin(15);
    caption->anchors()->setLeft(titleBar, A::Left);
    caption->anchors()->setTopMargin(5);
    caption->anchors()->setTop(titleBar, A::Top);
    auto* title = item(titleBar, L"title", 56, 15);
    title->anchors()->setLeftMargin(5);
    title->anchors()->setLeft(caption, A::Right);
    // The caption's centre is at 5 + 12 = 17, and the offset moves the title's centre to 19. Half
    // of the title's 15 pixels would put its top at 11.5; the table below expects the whole pixel
    // 11.
    title->anchors()->setVerticalCenterOffset(2);
    title->anchors()->setVerticalCenter(caption, A::VCenter);

    auto* close = button(w, L"close", 28, 20);
    close->anchors()->setTopMargin(2);
    close->anchors()->setTop(w, A::Top);
    close->anchors()->setRight(w, A::Right);
    auto* minimize = button(w, L"min", 24, 20);
    // A negative margin pushes the button past its anchor line: its right edge is at 292 + 2 =
    // 294, so it starts at 270 and overlaps the close button by 2 pixels.
    minimize->anchors()->setRightMargin(-2);
    minimize->anchors()->setRight(close, A::Left);
    minimize->anchors()->setTopMargin(2);
    minimize->anchors()->setTop(w, A::Top);

    auto* holder = item(w, L"pages");
    holder->anchors()->setTop(titleBar, A::Bottom);
    holder->anchors()->setLeft(w, A::Left);
    holder->anchors()->setRight(w, A::Right);
    // Tied at top and bottom, the holder takes the height that is left: 180 - 34 = 146, and 156
    // once the window grows by 10.
    holder->anchors()->setBottom(w, A::Bottom);
    auto* page0 = item(holder, L"page0");
    page0->anchors()->setFill(holder);
    auto* icon0 = item(page0, L"icon0", 64, 64);
    icon0->anchors()->setLeftMargin(43);
    icon0->anchors()->setLeft(page0, A::Left);
    icon0->anchors()->setTopMargin(32);
    icon0->anchors()->setTop(page0, A::Top);
    auto* confirm = item(page0, L"confirm", 120, 16);
    confirm->anchors()->setLeftMargin(16);
    confirm->anchors()->setLeft(icon0, A::Right);
    // The icon's centre is at 66 + 32 = 98, so the 16 pixel high text starts at 90. Its x is 43 +
    // 64 + 16 = 123.
    confirm->anchors()->setVerticalCenter(icon0, A::VCenter);
    auto* page1 = item(holder, L"page1");
    page1->anchors()->setFill(holder);
    // The page is hidden but still laid out; the first table checks its icon and text before it is
    // ever shown.
    page1->hide();
    auto* icon1 = item(page1, L"icon1", 64, 64);
    icon1->anchors()->setLeftMargin(33);
    icon1->anchors()->setLeft(page1, A::Left);
    icon1->anchors()->setTopMargin(32);
    icon1->anchors()->setTop(page1, A::Top);
    auto* running = item(page1, L"running", 250, 60);
    running->anchors()->setTopMargin(30);
    running->anchors()->setTop(page1, A::Top);
    running->anchors()->setLeftMargin(10);
    running->anchors()->setLeft(icon1, A::Right);

    auto* cancel = button(w, L"cancel", 74, 32, 24, 12);
    // Just the right and bottom margins matter, as no other edge is anchored: x = 320 - 10 - 74 =
    // 236 and y = 180 - 10 - 32 = 138.
    cancel->anchors()->setMargins(10);
    cancel->anchors()->setRight(w, A::Right);
    cancel->anchors()->setBottom(w, A::Bottom);
    auto* ok = button(w, L"ok", 74, 32, 24, 12);
    ok->anchors()->setRightMargin(5);
    // Measured from the cancel button's real edge, without that button's own margin: 236 - 5 - 74
    // = 157. Centring on it makes this button follow when the bottom edge moves.
    ok->anchors()->setRight(cancel, A::Left);
    ok->anchors()->setVerticalCenter(cancel, A::VCenter);

    // One row of a table: an item and the rectangle it should have relative to the window item,
    // not to its parent.
    struct Expect {
        LuGraphicsItem* item;
        LuRectF inWindow;
    };
    const Expect confirmPage[] = {
        {background, {0, 0, 320, 180}}, {titleBar, {0, 0, 320, 34}}, {caption, {15, 5, 47, 24}},
        {title, {67, 11, 56, 15}},      {close, {292, 2, 28, 20}},   {minimize, {270, 2, 24, 20}},
        {holder, {0, 34, 320, 146}},    {page0, {0, 34, 320, 146}},  {icon0, {43, 66, 64, 64}},
        {confirm, {123, 90, 120, 16}},  {icon1, {33, 66, 64, 64}},   {running, {107, 64, 250, 60}},
        {cancel, {236, 138, 74, 32}},   {ok, {157, 138, 74, 32}},    {child(ok, L"text"), {157 + 25, 138 + 10, 24, 12}},
    };
    // The streamed text only serves to identify the item when a comparison fails.
    for (const Expect& e : confirmPage)
        EXPECT_EQ(rectIn(e.item, w), e.inWindow)
            << e.item->objectPath().toStdWString().size() << " "
            << std::string(e.item->name().c_str(), e.item->name().c_str() + e.item->name().length());
    // The container's 5 pixel inset is added on both axes: 157 + 5 and 138 + 5.
    EXPECT_EQ(rectIn(ok, nullptr), (LuRectF{162, 143, 74, 32})); // in the scene, past the shadow

    // The running page makes the window 330 x 200: everything tied to the bottom moves down.
    full_->setSize(330, 200);
    page0->hide();
    page1->show();
    // The window item is now 320 x 190. The cancel button moves to 190 - 10 - 32 = 148 and takes
    // the ok button with it, while items tied to the top keep their places.
    const Expect runningPage[] = {
        {holder, {0, 34, 320, 156}},    {page1, {0, 34, 320, 156}}, {running, {107, 64, 250, 60}},
        {cancel, {236, 148, 74, 32}},   {ok, {157, 148, 74, 32}},   {close, {292, 2, 28, 20}},
        {background, {0, 0, 320, 190}},
    };
    for (const Expect& e : runningPage)
        EXPECT_EQ(rectIn(e.item, w), e.inWindow)
            << std::string(e.item->name().c_str(), e.item->name().c_str() + e.item->name().length());
    // The first warning is read only if the check fails, so calling front() on an empty list never
    // happens here.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Lays out the progress window once, at 480 x 360, which leaves a 470 x 350 window item. Here the
// title bar, buttons and body hang under the background instead of the window, and the hidden
// parts are checked along with the visible ones.
TEST_F(WindowLayout, ProgressWindow)
{
    LuGraphicsItem* w = frame(480, 360);
    auto* background = item(w, L"background", 480, 360);
    background->anchors()->setFill(w);

    auto* titleBar = item(background, L"titlebar", 0, 50);
    titleBar->hide();
    titleBar->anchors()->setTop(background, A::Top);
    titleBar->anchors()->setLeft(background, A::Left);
    titleBar->anchors()->setRight(background, A::Right);
    auto* logo = item(titleBar, L"logo", 36, 34);
    logo->anchors()->setLeftMargin(18);
    logo->anchors()->setLeft(titleBar, A::Left);
    logo->anchors()->setTopMargin(8);
    logo->anchors()->setTop(titleBar, A::Top);
    auto* caption = item(titleBar, L"caption", 47, 24);
    caption->anchors()->setLeftMargin(2);
    caption->anchors()->setLeft(logo, A::Right);
    caption->anchors()->setTopMargin(14);
    caption->anchors()->setTop(titleBar, A::Top);

    auto* close = button(background, L"close", 28, 20);
    close->setEnabled(false);
    close->anchors()->setTopMargin(2);
    close->anchors()->setTop(background, A::Top);
    close->anchors()->setRight(background, A::Right);
    auto* minimize = button(background, L"min", 24, 20);
    minimize->anchors()->setRightMargin(-2);
    minimize->anchors()->setRight(close, A::Left);
    minimize->anchors()->setTopMargin(2);
    minimize->anchors()->setTop(background, A::Top);

    auto* body = item(background, L"body", 480, 360);
    // The four edge anchors override the size passed above: the body starts below the hidden title
    // bar at 50 and is 350 - 50 = 300 high.
    body->anchors()->setTop(titleBar, A::Bottom);
    body->anchors()->setLeft(background, A::Left);
    body->anchors()->setRight(background, A::Right);
    body->anchors()->setBottom(background, A::Bottom);

    auto* bar = item(body, L"progressBar", 120, 24);
    bar->anchors()->setTop(body, A::Top);
    bar->anchors()->setLeft(body, A::Left);
    bar->anchors()->setRight(body, A::Right);
    auto* step1 = item(bar, L"step1", 48, 15);
    step1->anchors()->setLeftMargin(18);
    step1->anchors()->setLeft(bar, A::Left);
    // The bar's centre is at 50 + 12 = 62 and the offset makes it 64; the 15 pixel high text would
    // start at 56.5 and is expected at 56.
    step1->anchors()->setVerticalCenterOffset(2);
    step1->anchors()->setVerticalCenter(bar, A::VCenter);
    auto* arrow = item(bar, L"arrow", 7, 13);
    arrow->anchors()->setLeftMargin(5);
    arrow->anchors()->setLeft(step1, A::Right);
    // Centred on the bar without the offset: 62 - 6.5 = 55.5, expected at 55.
    arrow->anchors()->setVerticalCenter(bar, A::VCenter);
    auto* step2 = item(bar, L"step2", 24, 15);
    step2->anchors()->setLeftMargin(5);
    step2->anchors()->setLeft(arrow, A::Right);
    // Centring on the first step rather than on the bar carries its 2 pixel offset over, so both
    // texts share the top edge 56.
    step2->anchors()->setVerticalCenter(step1, A::VCenter);

    auto* ok = button(body, L"ok", 74, 32, 24, 12);
    ok->setEnabled(false);
    ok->anchors()->setRightMargin(10);
    ok->anchors()->setBottomMargin(5);
    ok->anchors()->setRight(body, A::Right);
    // x = 470 - 10 - 74 = 386 and y = 350 - 5 - 32 = 313.
    ok->anchors()->setBottom(body, A::Bottom);

    auto* result = item(body, L"result", 100, 17);
    result->hide();
    result->anchors()->setTopMargin(20);
    // The bar ends at 50 + 24 = 74, so the result text starts at 94.
    result->anchors()->setTop(bar, A::Bottom);
    result->anchors()->setLeftMargin(42);
    result->anchors()->setLeft(body, A::Left);

    auto* listFrame = item(body, L"fileframe");
    listFrame->hide();
    listFrame->anchors()->setTopMargin(12);
    listFrame->anchors()->setTop(bar, A::Bottom);
    // The list runs from 74 + 12 = 86 to 350 - 48 = 302, a height of 216. It thus stops 11 pixels
    // above the ok button, which starts at 313.
    listFrame->anchors()->setBottomMargin(48);
    listFrame->anchors()->setBottom(body, A::Bottom);
    listFrame->anchors()->setLeft(body, A::Left);
    listFrame->anchors()->setRight(body, A::Right);
    auto* scroll = item(listFrame, L"scrollarea");
    scroll->setFlag(LuGraphicsItem::ItemClipsChildrenToShape);
    // A single-side margin also applies to a fill: the left edge moves in by 32 and the width
    // drops from 470 to 438, with the other edges flush.
    scroll->anchors()->setLeftMargin(32);
    scroll->anchors()->setFill(listFrame);
    // The column has no anchors, so it sits at the scroll area's origin and its size comes from
    // its lines: 400 wide and 3 * 14 = 42 high.
    auto* column = new LuColumnPositioner(scroll);
    for (int i = 0; i < 3; ++i) item(column, L"line", 400, 14);

    struct Expect {
        LuGraphicsItem* item;
        LuRectF inWindow;
    };
    const Expect expected[] = {
        {background, {0, 0, 470, 350}}, {titleBar, {0, 0, 470, 50}},    {logo, {18, 8, 36, 34}},
        {caption, {56, 14, 47, 24}},    {close, {442, 2, 28, 20}},      {minimize, {420, 2, 24, 20}},
        {body, {0, 50, 470, 300}},      {bar, {0, 50, 470, 24}},        {step1, {18, 56, 48, 15}},
        {arrow, {71, 55, 7, 13}},       {step2, {83, 56, 24, 15}},      {ok, {386, 313, 74, 32}},
        {result, {42, 94, 100, 17}},    {listFrame, {0, 86, 470, 216}}, {scroll, {32, 86, 438, 216}},
        {column, {32, 86, 400, 42}},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(rectIn(e.item, w), e.inWindow)
            << std::string(e.item->name().c_str(), e.item->name().c_str() + e.item->name().length());
    EXPECT_EQ(rectIn(ok, nullptr), (LuRectF{391, 318, 74, 32}));
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

} // namespace
