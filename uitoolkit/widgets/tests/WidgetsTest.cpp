#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "uitoolkit/scene/LuEventDispatch.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/resources/tests/PaintSupport.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/testing/LuTestCanvas.h"
#include "uitoolkit/widgets/LuMessageBox.h"
#include "uitoolkit/widgets/LuProgressBar.h"
#include "uitoolkit/widgets/LuPushButton.h"
#include "uitoolkit/widgets/LuScrollArea.h"

namespace {

// Encodes the pixels as PNG and loads them back, so the image comes from encoded bytes and has a
// known size and colour.
LuImage solidImage(int w, int h, uint32_t argb)
{
    std::vector<uint32_t> px(w * h, argb);
    auto bmp = bitmapFrom(w, h, px);
    const auto bytes = pngBytes(*bmp);
    return LuImage::fromBytes(bytes.data(), bytes.size());
}

class Widgets : public ::testing::Test {
protected:
    // Created once for the suite; each test's scene is gone before the session is deleted.
    static void SetUpTestSuite() { gdiplus_ = new LuGdiplusSession(); }
    static void TearDownTestSuite()
    {
        delete gdiplus_;
        gdiplus_ = nullptr;
    }
    // Puts the same value in button and buttons, and uses one point for scene and window, as if
    // the scene sat at the window's origin. The result of luSendToScene() is passed back.
    template <class E>
    bool sendMouse(double x, double y, uint32_t button = 1)
    {
        E ev;
        ev.button = button;
        ev.buttons = button;
        ev.scenePos = LuPointF{x, y};
        ev.windowPos = ev.scenePos;
        return luSendToScene(&scene_, &ev);
    }
    static LuGdiplusSession* gdiplus_;
    LuGraphicsScene scene_;
};
LuGdiplusSession* Widgets::gdiplus_ = nullptr;

TEST_F(Widgets, WidgetBaseDefaults)
{
    auto* w = new LuWidgetItem();
    scene_.addItem(w);
    EXPECT_TRUE(w->hasFlag(LuGraphicsItem::ItemAcceptsHoverEvents));
    EXPECT_TRUE(w->hasFlag(LuGraphicsItem::ItemStopsClickFocus));
    EXPECT_TRUE(w->hasFlag(LuGraphicsItem::ItemHasNoContents));
    EXPECT_EQ(w->focusPolicy(), LuGraphicsItem::ClickFocus);
    EXPECT_TRUE(w->acceptsButton(LuGraphicsItem::LeftButton));
    EXPECT_FALSE(w->acceptsButton(LuGraphicsItem::RightButton));
    EXPECT_EQ(w->dragArea(), LuWidgetItem::NotDragArea);
    ASSERT_NE(w->background(), nullptr);
    EXPECT_EQ(w->background()->name(), LuString(L"background"));
    // The size change reaches itemChanged(), which resizes the background.
    w->setSize(50, 30);
    EXPECT_EQ(w->background()->size(), (LuSizeF{50, 30})) << "the background fills the widget";
    EXPECT_NE(w->signals(), nullptr);
    // Disabling shows the background's disabled state.
    w->setEnabled(false);
    EXPECT_FALSE(w->background()->isFrameEnabled());
    w->setEnabled(true);
    EXPECT_TRUE(w->background()->isFrameEnabled());
}

TEST_F(Widgets, DragAreaIsDecidedByTheNearestWidgetThatDecides)
{
    auto* outer = new LuWidgetItem();
    scene_.addItem(outer);
    outer->setDragArea(LuWidgetItem::IsDragArea);
    auto* middle = new LuWidgetItem(outer);
    middle->setDragArea(LuWidgetItem::ParentDecides);
    auto* plain = new LuGraphicsItem(middle);
    auto* inner = new LuWidgetItem(middle);
    // The walk from plain passes middle, which leaves the decision to its parent, and ends at
    // outer, which says yes.
    EXPECT_TRUE(LuWidgetItem::decidesDrag(plain));
    EXPECT_TRUE(LuWidgetItem::decidesDrag(middle));
    // inner keeps the default NotDragArea, which decides at once although outer is a drag area.
    EXPECT_FALSE(LuWidgetItem::decidesDrag(inner));
}

TEST_F(Widgets, PushButtonImagesSizeAndTextLayouts)
{
    auto* b = new LuPushButton();
    scene_.addItem(b);
    EXPECT_EQ(b->name(), LuString(L"pushButton"));
    EXPECT_EQ(b->background()->borders(), (LuBorders{3, 3, 3, 3}));
    EXPECT_EQ(b->background()->stateImage(0), LuImage::load(L"lugui:btn_4word_normal.png"));
    EXPECT_EQ(b->background()->stateImage(1), LuImage::load(L"lugui:btn_4word_hover.png"));
    EXPECT_EQ(b->background()->stateImage(2), LuImage::load(L"lugui:btn_4word_pushed.png"));
    // The text item doesn't exist until setText() is called.
    EXPECT_EQ(b->textItem(), nullptr);

    b->setNormalImage(solidImage(74, 32, 0xFF808080u));
    EXPECT_EQ(b->size(), (LuSizeF{74, 32})) << "the normal image sets the size";
    EXPECT_EQ(b->contentItem()->size(), (LuSizeF{74, 32}));

    b->setText(LuString(L"OK"));
    LuGraphicsSimpleTextItem* t = b->textItem();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->name(), LuString(L"text"));
    b->setTextOnlyLayout();
    // Expects half the button less half the text, each through luHalf(), instead of half of the
    // difference. Keep this form, since the two can differ if the halves are rounded.
    EXPECT_DOUBLE_EQ(t->x(), luHalf(74) - luHalf(t->width()));
    EXPECT_DOUBLE_EQ(t->y(), luHalf(32) - luHalf(t->height()));

    // The icon's width and height differ, so a mix-up of the axes shows: the text starts at x 10
    // beside the icon and at y 12 below it.
    b->setIcon(solidImage(10, 12, 0xFF0000FFu));
    LuGraphicsPixmapItem* icon = b->iconItem();
    ASSERT_NE(icon, nullptr);
    EXPECT_DOUBLE_EQ(icon->x(), 0);
    EXPECT_DOUBLE_EQ(icon->y(), luHalf(32) - luHalf(12));
    EXPECT_DOUBLE_EQ(t->x(), 10) << "the text follows the icon";
    b->setLayoutDirection(LuPushButton::Vertical);
    EXPECT_DOUBLE_EQ(icon->x(), luHalf(74) - luHalf(10));
    EXPECT_DOUBLE_EQ(icon->y(), 0);
    EXPECT_DOUBLE_EQ(t->y(), 12);
    EXPECT_DOUBLE_EQ(t->x(), luHalf(74) - luHalf(t->width()));
}

TEST_F(Widgets, PushButtonPressMovesTheContentAndClickReachesReceivers)
{
    struct Rx : LuRttiObject {
        int clicks = 0;
        void clicked(LuMouseClickedEvent*) { ++clicks; }
    } rx;
    auto* b = new LuPushButton();
    scene_.addItem(b);
    b->setNormalImage(solidImage(74, 32, 0xFF808080u));
    b->setPos(10, 10);
    b->signals()->connect<LuMouseClickedEvent>(&rx, &Rx::clicked);
    // The button covers x 10 to 84 and y 10 to 42, so this press and the release at (31, 21) are
    // both inside and make one click.
    EXPECT_TRUE(sendMouse<LuMouseDownEvent>(30, 20));
    EXPECT_TRUE(b->isDown());
    EXPECT_TRUE(b->background()->isPressed());
    EXPECT_EQ(b->contentItem()->pos(), (LuPointF{1, 1}));
    sendMouse<LuMouseUpEvent>(31, 21);
    EXPECT_EQ(b->contentItem()->pos(), (LuPointF{0, 0}));
    EXPECT_EQ(rx.clicks, 1);
    // Released outside: no click.
    sendMouse<LuMouseDownEvent>(30, 20);
    // The release lies outside the button but must still clear its pressed state; the click count
    // stays at 1 from before.
    sendMouse<LuMouseUpEvent>(200, 200);
    EXPECT_EQ(rx.clicks, 1);
    EXPECT_FALSE(b->background()->isPressed());
}

// One fill check: the bar's width, an equal margin on all sides, the value to set and the fill
// width expected in pixels.
struct FillCase {
    double width;
    int margin;
    double value;
    double expected;
};

TEST_F(Widgets, ProgressBarFillIsProportional)
{
    // The fill is the width less both margins, times the value, with fractions dropped: 31 * 0.5
    // is 15.5 and gives 15, and (120 - 4) * 0.25 gives 29. Values 2 and -1 end at the limits, full
    // and empty.
    const FillCase cases[] = {
        {31, 0, 0.5, 15}, {120, 2, 1.0, 116}, {120, 2, 0.25, 29}, {31, 0, 0.0, 0}, {100, 0, 2.0, 100} /* clamped */,
        {100, 0, -1.0, 0}};
    // A new bar for each case, so no value or margin carries over.
    for (const auto& c : cases) {
        auto* bar = new LuProgressBar();
        scene_.addItem(bar);
        bar->setInnerMargins(c.margin, c.margin, c.margin, c.margin);
        bar->setSize(c.width, 24);
        bar->setValue(c.value);
        EXPECT_DOUBLE_EQ(bar->fillItem()->width(), c.expected) << c.width << " wide at " << c.value;
        EXPECT_GE(bar->value(), bar->minimum());
        EXPECT_LE(bar->value(), bar->maximum());
        delete bar;
    }
}

TEST_F(Widgets, ProgressBarDefaultsAndTinyRange)
{
    auto* bar = new LuProgressBar();
    scene_.addItem(bar);
    EXPECT_EQ(bar->name(), LuString(L"progressBar"));
    EXPECT_EQ(bar->size(), (LuSizeF{120, 22}));
    EXPECT_EQ(bar->fillItem()->name(), LuString(L"rect"));
    EXPECT_EQ(bar->background()->stateImage(4), LuImage::load(L"lugui:edit_disable.png"));
    bar->setValue(0.5);
    const double w = bar->fillItem()->width();
    // Half of 116, which is the default width 120 less 2 on each side.
    EXPECT_DOUBLE_EQ(w, 58);
    bar->setRange(0, 1e-7);
    bar->setValue(1e-7);
    // The value is at its maximum, yet the fill stays at 58 instead of growing to 116.
    EXPECT_DOUBLE_EQ(bar->fillItem()->width(), w) << "a maximum of 1e-6 or less keeps the fill";
    bar->setRange(0, 1);
    bar->setValue(1);
    // At full value the fill is 60 less the margins of 2 on each side.
    bar->setSize(60, 22);
    EXPECT_DOUBLE_EQ(bar->fillItem()->width(), 56) << "a geometry change updates the fill";
    bar->setFillImage(solidImage(23, 24, 0xFF00AA00u));
    // Setting the image also sets the fill's borders, while the width computed before stays.
    EXPECT_EQ(bar->fillItem()->borders(), (LuBorders{1, 0, 10, 0}));
    EXPECT_DOUBLE_EQ(bar->fillItem()->width(), 56);
    // 0.05 and 0.1 share a colour, so 0.1 still belongs to the lowest band.
    const std::pair<double, uint32_t> stops[] = {
        {0.05, 0xFFE6421Au}, {0.1, 0xFFE6421Au}, {0.2, 0xFFAA801Au}, {0.5, 0xFF95C81Au}, {0.9, 0xFF15EA2Bu}};
    for (const auto& s : stops) EXPECT_EQ(LuProgressBar::stopColour(s.first), s.second) << s.first;
}

TEST_F(Widgets, ProgressBarWithoutImagePaintsTheStopColour)
{
    auto* bar = new LuProgressBar();
    scene_.addItem(bar);
    bar->setValue(0.5);
    LuTestCanvas canvas(130, 30, 0xFF000000u);
    canvas.render(scene_);
    // At value 0.5 the fill takes 58 of the 116 inner pixels, so column 10 lies within it and
    // column 100 beyond its end. Row 11 is the middle of the 22 pixel height.
    EXPECT_EQ(canvas.pixel(10, 11), 0xFF95C81Au);
    EXPECT_NE(canvas.pixel(100, 11), 0xFF95C81Au);
}

TEST_F(Widgets, ScrollAreaShowsTheVerticalBarWhenTheContentGrows)
{
    auto* area = new LuScrollArea();
    scene_.addItem(area);
    EXPECT_EQ(area->name(), LuString(L"scrollarea"));
    EXPECT_TRUE(area->hasFlag(LuGraphicsItem::ItemClipsChildrenToShape));
    EXPECT_DOUBLE_EQ(area->background()->zValue(), -2);
    area->setSize(200, 100);
    auto* content = new LuGraphicsItem();
    // Smaller than the area both ways, so no bar is created yet.
    content->setSize(150, 80);
    area->setContentItem(content);
    EXPECT_EQ(content->parentItem(), area);
    EXPECT_EQ(area->verticalBar(), nullptr);
    EXPECT_EQ(area->horizontalBar(), nullptr);
    // Nothing is called on the area here; the bar must appear through the area's watcher on the
    // content.
    content->setSize(150, 300);
    ASSERT_NE(area->verticalBar(), nullptr);
    EXPECT_TRUE(area->verticalBar()->isVisible());
    EXPECT_EQ(area->verticalBar()->name(), LuString(L"verticalscroll"));
    EXPECT_EQ(area->horizontalBar(), nullptr) << "only the vertical bar";
    EXPECT_DOUBLE_EQ(area->verticalBar()->width(), 12) << "the track image's width";
    EXPECT_DOUBLE_EQ(area->verticalBar()->x(), 200 - 2 - 12);
    EXPECT_DOUBLE_EQ(area->verticalBar()->y(), 1);
    // The area's height 100 less 1 at the top and 1 at the bottom, as no horizontal bar takes up
    // room.
    EXPECT_DOUBLE_EQ(area->verticalBar()->height(), 98);
    content->setSize(150, 50);
    // The bar is hidden, not deleted, so the pointer stays usable.
    EXPECT_FALSE(area->verticalBar()->isVisible());
}

TEST_F(Widgets, WheelAndBarMoveTheContent)
{
    auto* area = new LuScrollArea();
    scene_.addItem(area);
    area->setSize(200, 100);
    auto* content = new LuGraphicsItem();
    content->setSize(150, 300);
    area->setContentItem(content);
    LuMouseWheelEvent wheel;
    // One notch down. The content can move 300 - 100 = 200 pixels, so a step of 40 puts the bar at
    // 0.2.
    wheel.delta = -120;
    wheel.scenePos = LuPointF{50, 50};
    // Sent to the area itself, without a hit test in the scene.
    luSendToItem(area, &wheel);
    EXPECT_DOUBLE_EQ(content->y(), -LuScrollArea::kWheelStep);
    EXPECT_NEAR(area->verticalBar()->value(), LuScrollArea::kWheelStep / 200, 1e-9);
    // Goes the other way round: the bar's callback moves the content, by 1.0 * 200.
    area->verticalBar()->setValue(1.0);
    EXPECT_DOUBLE_EQ(content->y(), -200) << "the bar's end shows the content's end";
    // Twenty notches up ask for 800 pixels, far more than the 200 available, so the offset stops
    // at 0.
    wheel.delta = 120 * 20;
    luSendToItem(area, &wheel);
    EXPECT_DOUBLE_EQ(content->y(), 0) << "clamped at the top";
}

TEST_F(Widgets, ScrollBarTrackPressesStepAPageAndTheThumbDrags)
{
    auto* bar = new LuScrollBar();
    scene_.addItem(bar);
    // With a track of 200, a range of 1 and a page of 0.1 the thumb is about 18.2 long.
    bar->setSize(12, 200);
    EXPECT_EQ(bar->thumb()->name(), LuString(L"thumb"));
    EXPECT_DOUBLE_EQ(bar->pageStep(), 0.1);
    bar->setValue(0.5);
    // At 0.5 the thumb covers about 90.9 to 109.1, which leaves track on both sides for the
    // presses at 199 and 1.
    const double thumbTop = bar->thumb()->y();
    EXPECT_GT(thumbTop, 0);
    // After the thumb: one page forward; before it: one page back.
    sendMouse<LuMouseDownEvent>(6, 199);
    sendMouse<LuMouseUpEvent>(6, 199);
    EXPECT_NEAR(bar->value(), 0.6, 1e-9);
    sendMouse<LuMouseDownEvent>(6, 1);
    sendMouse<LuMouseUpEvent>(6, 1);
    EXPECT_NEAR(bar->value(), 0.5, 1e-9);
    bar->setValue(0.95);
    // The thumb now ends near 190.9, so 199 is still track. The step asks for 1.05 and is cut to
    // 1.
    sendMouse<LuMouseDownEvent>(6, 199);
    sendMouse<LuMouseUpEvent>(6, 199);
    EXPECT_DOUBLE_EQ(bar->value(), 1.0) << "within the range";
    // Drag the thumb to the top.
    bar->setValue(0.5);
    // Takes hold 2 pixels below the thumb's start; the drag keeps that distance.
    const double grabY = bar->thumb()->y() + 2;
    sendMouse<LuMouseDownEvent>(6, grabY);
    EXPECT_TRUE(bar->isDraggingThumb());
    auto moveTo = [&](double y) {
        LuMouseMoveEvent move;
        move.buttons = 1;
        move.scenePos = LuPointF{6, y};
        luSendToScene(&scene_, &move);
    };
    // Far above the track, so the thumb's place is clamped to 0 instead of going negative.
    moveTo(grabY - 500);
    EXPECT_DOUBLE_EQ(bar->value(), 0.0);
    // The 2 makes up for the grab distance, which leaves the thumb's start at a quarter of its
    // free run and the value at 0.25.
    moveTo(2 + (bar->trackLength() - bar->thumbLength()) / 4);
    EXPECT_NEAR(bar->value(), 0.25, 1e-9);
    sendMouse<LuMouseUpEvent>(6, 50);
    EXPECT_FALSE(bar->isDraggingThumb());
}

TEST_F(Widgets, MessageBoxReportsTheButtonAndHides)
{
    // Declared outside the loop, so the receiver outlives each box connected to it.
    struct Rx : LuRttiObject {
        std::vector<int> buttons;
        void result(LuMessageBoxEvent* e) { buttons.push_back(e->button); }
    } rx;
    struct Case {
        const wchar_t* button;
        int result;
    };
    // The strings are child names to look up and must match those the box gives its buttons,
    // spelling included. The three results differ, so a result left from the round before can't
    // pass for the new one.
    for (const Case c : {Case{L"ok", LuMessageBox::Ok}, Case{L"cancle", LuMessageBox::Cancel},
                         Case{L"closed", LuMessageBox::Closed}}) {
        auto* box = new LuMessageBox();
        scene_.addItem(box);
        box->setTitle(LuString(L"Title"));
        box->setMessage(LuString(L"Something to confirm."));
        box->signals()->connect<LuMessageBoxEvent>(&rx, &Rx::result);
        EXPECT_EQ(box->okButton()->text(), LuString(L"OK"));
        EXPECT_NE(box->findChild(LuString(L"border")), nullptr);
        auto* b = LuPushButton::cast(box->findChild(LuString(c.button)));
        ASSERT_NE(b, nullptr);
        const LuRectF r = b->sceneBoundingRect();
        // The centre of the button in scene coordinates, so the test doesn't depend on the box's
        // layout.
        const double x = r.x + r.width / 2, y = r.y + r.height / 2;
        sendMouse<LuMouseDownEvent>(x, y);
        sendMouse<LuMouseUpEvent>(x, y);
        EXPECT_EQ(box->result(), c.result);
        EXPECT_FALSE(box->isVisible());
        // Has to stop the test on failure, since back() on an empty vector is undefined.
        ASSERT_FALSE(rx.buttons.empty());
        EXPECT_EQ(rx.buttons.back(), c.result);
        delete box;
    }
    // Three boxes and three results: with the checks in the loop, this shows that no press was
    // reported twice.
    EXPECT_EQ(rx.buttons.size(), 3u);
}


TEST_F(Widgets, ScrollAreaForgetsADeletedContentItem)
{
    auto* area = new LuScrollArea();
    scene_.addItem(area);
    area->setSize(200, 100);
    auto* content = new LuGraphicsItem();
    content->setSize(150, 300);
    area->setContentItem(content);
    delete content;
    EXPECT_EQ(area->contentItem(), nullptr);
    area->setSize(220, 90);
    LuMouseWheelEvent wheel;
    wheel.delta = -120;
    luSendToItem(area, &wheel);
    EXPECT_DOUBLE_EQ(area->scrollY(), 0);
    EXPECT_FALSE(area->verticalBar()->isVisible());
    delete area;
}

TEST_F(Widgets, ScrollBarThumbShowsPressedWhileDragged)
{
    auto* bar = new LuScrollBar();
    scene_.addItem(bar);
    bar->setSize(12, 200);
    bar->setValue(0.5);
    const double grabY = bar->thumb()->y() + 2;
    sendMouse<LuMouseDownEvent>(6, grabY);
    ASSERT_TRUE(bar->isDraggingThumb());
    EXPECT_TRUE(bar->thumb()->background()->isPressed());
    sendMouse<LuMouseUpEvent>(6, grabY);
    EXPECT_FALSE(bar->thumb()->background()->isPressed());
    sendMouse<LuMouseDownEvent>(6, 199); // the track: a page step, no pressed thumb
    EXPECT_FALSE(bar->thumb()->background()->isPressed());
    sendMouse<LuMouseUpEvent>(6, 199);
}

TEST_F(Widgets, ProgressBarIgnoresValuesThatAreNoNumber)
{
    auto* bar = new LuProgressBar();
    scene_.addItem(bar);
    bar->setValue(0.5);
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        bar->setValue(v);
        EXPECT_DOUBLE_EQ(bar->value(), 0.5) << v;
    }
    bar->setValue(7); // out of range: clamped
    EXPECT_DOUBLE_EQ(bar->value(), bar->maximum());
}

} // namespace
