#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/host/LuAccessible.h"
#include "uitoolkit/host/LuApplication.h"
#include "uitoolkit/host/LuFrameWindow.h"
#include "uitoolkit/host/LuGraphicsView.h"
#include "uitoolkit/host/LuWindowAdapter.h"
#include "uitoolkit/host/tests/HostTestSupport.h"
#include "uitoolkit/scene/LuGraphicsRectItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"
#include "uitoolkit/widgets/LuPushButton.h"
#include "uitoolkit/widgets/LuScrollArea.h"

namespace {

using hosttest::pumpFor;
using hosttest::pumpUntil;
using hosttest::screenPixel;

constexpr int kX = 200, kY = 150, kW = 300, kH = 200;

// Receives what the window and its button report.
class Receiver : public LuRttiObject {
public:
    int clicks = 0;
    std::vector<std::pair<WPARAM, LPARAM>> messages;
    int resizes = 0;
    void onClicked(LuMouseClickedEvent*) { ++clicks; }
    void onWindowEvent(LuWindowEvent* e)
    {
        // Other messages pass by unrecorded and unaccepted.
        if (e->message == 1224) {
            messages.emplace_back(e->wParam, e->lParam);
            e->accept();
        }
    }
    void onResize(LuResizeEvent*) { ++resizes; }
};

// Input as the system gets it from the mouse.
void mouseTo(int x, int y)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    const int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    // Absolute mouse positions run from 0 to 65535 across the primary screen, and half the divisor
    // is added to round to the nearest step. On a screen 1920 wide, x = 200 gives (13107000 + 960)
    // / 1919 = 6830. The LL constant keeps the product in 64 bits.
    in.mi.dx = static_cast<LONG>((x * 65535LL + sw / 2) / (sw - 1));
    in.mi.dy = static_cast<LONG>((y * 65535LL + sh / 2) / (sh - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &in, sizeof(in));
}

void mouseButton(bool down)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    ::SendInput(1, &in, sizeof(in));
}

class FrameWindowTest : public ::testing::Test {
protected:
    // Builds the items but shows nothing, so a test can still look at the frame before it has a
    // native window. Positions of the panel and the button count from the content layer, which
    // starts 5 pixels inside the window because of the shadow.
    void SetUp() override
    {
        frame = new LuFrameWindow();
        frame->setGeometry(kX, kY, kW, kH);
        frame->setCaption(LuString(L"Frame test"));
        // An opaque panel in the content, and a button on it.
        panel = new LuGraphicsRectItem(frame);
        panel->setRect(LuRectF{10, 10, 200, 120});
        panel->setFillColor(0xFF2060A0u);
        button = new LuPushButton(frame);
        button->setNormalImage(LuImage::load(L"lugui:btn_4word_normal.png"));
        button->setText(LuString(L"OK"));
        button->setPos(220, 140);
        button->signals()->connect<LuMouseClickedEvent>(&receiver, &Receiver::onClicked);
        frame->signals()->connect<LuWindowEvent>(&receiver, &Receiver::onWindowEvent);
        frame->signals()->connect<LuResizeEvent>(&receiver, &Receiver::onResize);
    }
    void TearDown() override
    {
        // A test that fails between press and release would otherwise leave the system's left
        // button down for the next one.
        mouseButton(false);
        // The panel and the button were made with the frame as parent and are not deleted here.
        // The application and the receiver still exist at this point, since fixture members are
        // destroyed after TearDown.
        delete frame;
    }
    bool showAndWait()
    {
        if (!frame->show()) return false;
        // The first push means that the back buffer has been painted, so its pixels can be read
        // once this returns true.
        return pumpUntil([&] { return frame->adapter()->pushCount() > 0; }, 3000);
    }
    // A point of the window in screen coordinates (window coordinates include the shadow).
    POINT at(int x, int y) const
    {
        RECT r;
        ::GetWindowRect(frame->hwnd(), &r);
        return POINT{r.left + x, r.top + y};
    }

    // Declared first, so the application exists before SetUp makes the frame and is the last
    // member to go.
    LuApplication app;
    LuFrameWindow* frame = nullptr;
    LuGraphicsRectItem* panel = nullptr;
    LuPushButton* button = nullptr;
    Receiver receiver;
};

TEST_F(FrameWindowTest, LayeredWindowShowsItsItemTree)
{
    EXPECT_EQ(frame->hwnd(), nullptr) << "no native window before the first show";
    ASSERT_TRUE(showAndWait());
    HWND h = frame->hwnd();
    EXPECT_TRUE(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(app.windowCount(), 1u);
    RECT wr, cr;
    ::GetWindowRect(h, &wr);
    ::GetClientRect(h, &cr);
    EXPECT_EQ(wr.left, kX);
    EXPECT_EQ(wr.right - wr.left, kW);
    EXPECT_EQ(cr.right, kW) << "no non-client area";
    EXPECT_EQ(cr.bottom, kH);
    wchar_t text[64] = {};
    ::GetWindowTextW(h, text, 64);
    EXPECT_STREQ(text, L"Frame test");

    // The back buffer: content at shadow width 5 + panel offset 10, the window background
    // (143, 201, 151) at alpha 245 premultiplied (the shadow's centre is not drawn under the
    // content), the shadow's clear outer edge.
    const LuBackBuffer& bb = frame->adapter()->backBuffer();
    // Stops the test on a wrong size, because the pixel reads below rely on these dimensions.
    ASSERT_EQ(bb.width(), kW);
    ASSERT_EQ(bb.height(), kH);
    EXPECT_EQ(bb.pixel(15, 15), 0xFF2060A0u);
    // The panel's last pixel: 5 + 10 + 200 - 1 = 214 across and 5 + 10 + 120 - 1 = 134 down.
    EXPECT_EQ(bb.pixel(214, 134), 0xFF2060A0u);
    // Bare background: below the panel, which ends at row 134, and left of the button, which
    // starts at column 225. Premultiplied red is 143 * 245 / 255 = 137 and green 193; the
    // tolerance of 2 leaves room for rounding.
    const uint32_t back = bb.pixel(150, 180);
    EXPECT_EQ(back >> 24, 245u);
    EXPECT_NEAR(static_cast<int>((back >> 16) & 0xFF), 143 * 245 / 255, 2);
    EXPECT_NEAR(static_cast<int>((back >> 8) & 0xFF), 201 * 245 / 255, 2);
    EXPECT_EQ(bb.pixel(0, 0) >> 24, 0u);
    EXPECT_GT(bb.pixel(3, 100) >> 24, 0u) << "the shadow darkens towards the window";
    EXPECT_LT(bb.pixel(3, 100) >> 24, 80u);

    // The screen shows the pushed buffer.
    const POINT p = at(50, 50);
    // The panel is opaque, so nothing of the desktop behind it mixes into the colour and an exact
    // match is possible. The screen may lag behind the push, hence the polling.
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(p.x, p.y) == 0x2060A0u; }, 2000))
        << std::hex << screenPixel(p.x, p.y);
}

TEST_F(FrameWindowTest, PaintsReuseOneBackBufferAndPushOncePerPaint)
{
    ASSERT_TRUE(showAndWait());
    // Both counters are read after the first paint, so the checks below measure just what the
    // colour and size changes add.
    const int allocations = frame->adapter()->backBuffer().allocations();
    const int pushes = frame->adapter()->pushCount();
    panel->setFillColor(0xFFA03020u);
    ASSERT_TRUE(pumpUntil([&] { return frame->adapter()->pushCount() > pushes; }, 2000));
    EXPECT_EQ(frame->adapter()->backBuffer().pixel(15, 15), 0xFFA03020u);
    EXPECT_EQ(frame->adapter()->backBuffer().allocations(), allocations);
    // A new size makes a new buffer of that size and tells the program.
    frame->setSize(320, 210);
    ASSERT_TRUE(pumpUntil([&] { return frame->adapter()->backBuffer().width() == 320; }, 2000));
    EXPECT_EQ(frame->adapter()->backBuffer().height(), 210);
    EXPECT_GE(receiver.resizes, 1);
    EXPECT_EQ(frame->adapter()->backBuffer().allocations(), allocations + 1);
}

TEST_F(FrameWindowTest, PostedMessageReachesTheWindowEventIntact)
{
    ASSERT_TRUE(showAndWait());
    ::PostMessageW(frame->hwnd(), 1224, 0x1234, 0x7FFF0001);
    ::PostMessageW(frame->hwnd(), 1224, 5, -3);
    ASSERT_TRUE(pumpUntil([&] { return receiver.messages.size() == 2; }, 2000));
    EXPECT_EQ(receiver.messages[0].first, 0x1234u);
    // A value above 16 bits and a negative one show that lParam is neither cut nor loses its sign
    // on the way.
    EXPECT_EQ(receiver.messages[0].second, 0x7FFF0001);
    EXPECT_EQ(receiver.messages[1].second, -3);
}

TEST_F(FrameWindowTest, HitTestingFindsBordersDragAreasAndButtons)
{
    ASSERT_TRUE(showAndWait());
    HWND h = frame->hwnd();
    // Takes window coordinates and asks the window procedure directly. SendMessage returns its
    // answer at once, so no pumping is needed; WM_NCHITTEST expects screen coordinates, hence the
    // conversion.
    auto hit = [&](int x, int y) {
        const POINT p = at(x, y);
        return static_cast<int>(::SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)));
    };
    EXPECT_EQ(hit(1, 100), HTLEFT);
    EXPECT_EQ(hit(kW - 2, kH - 2), HTBOTTOMRIGHT);
    EXPECT_EQ(hit(150, 2), HTTOP);
    EXPECT_EQ(hit(50, 50), HTCAPTION) << "the panel lies on the frame window's drag surface";
    // 230 - 5 - 220 = 5 and 150 - 5 - 140 = 5, so the point lies 5 pixels inside the button both
    // ways.
    EXPECT_EQ(hit(230, 150), HTCLIENT) << "buttons are not drag areas";
    frame->setResizeBorder(false);
    // Corners, edges and inner points. Without the border either remaining answer is accepted, as
    // the items under a point decide between drag area and client.
    for (int x : {0, 1, 3, 150, kW - 1})
        for (int y : {0, 2, 100, kH - 1}) {
            const int code = hit(x, y);
            EXPECT_TRUE(code == HTCAPTION || code == HTCLIENT) << x << "," << y << " gives " << code;
        }
    frame->setDragArea(LuWidgetItem::NotDragArea);
    EXPECT_EQ(hit(50, 50), HTCLIENT);
}

TEST_F(FrameWindowTest, RealMouseHoversPressesAndClicksTheButton)
{
    ASSERT_TRUE(showAndWait());
    LuGraphicsFrameItem* bg = button->background();
    // Shadow 5, button position (220, 140), then 20 and 10 pixels into the button. The other point
    // lies below the panel and left of the button.
    const POINT on = at(5 + 220 + 20, 5 + 140 + 10);
    const POINT off = at(5 + 100, 5 + 170);
    // Starts away from the button, so that the next move is a real entry wherever the pointer was
    // before.
    mouseTo(off.x, off.y);
    pumpFor(100);
    mouseTo(on.x, on.y);
    ASSERT_TRUE(pumpUntil([&] { return bg->isHover(); }, 2000)) << "hover";
    mouseButton(true);
    ASSERT_TRUE(pumpUntil([&] { return bg->isPressed(); }, 2000)) << "press";
    EXPECT_EQ(button->contentItem()->pos(), (LuPointF{1, 1})) << "content moves by the press offset";
    mouseButton(false);
    ASSERT_TRUE(pumpUntil([&] { return receiver.clicks == 1; }, 2000)) << "click";
    EXPECT_FALSE(bg->isPressed());
    EXPECT_EQ(button->contentItem()->pos(), (LuPointF{0, 0}));

    // Press, leave, release elsewhere: no click. Press, leave, come back, release: a click.
    // Each step waits for what it can see (hover, press) or a while, so that a loaded
    // machine delivers every move before the next button change. The presses keep the
    // double-click time apart by the test's clock; on a loaded machine the system may still
    // see a double click (it compares the messages' times), which is a press as well.
    const int apart = static_cast<int>(::GetDoubleClickTime()) + 100;
    pumpFor(apart);
    mouseButton(true);
    ASSERT_TRUE(pumpUntil([&] { return bg->isPressed(); }, 2000)) << "second press";
    mouseTo(off.x, off.y);
    pumpFor(200);
    mouseButton(false);
    // A click that must not come gives nothing to wait for, so a wrong one gets 200 ms to show up.
    pumpFor(200);
    EXPECT_EQ(receiver.clicks, 1);
    mouseTo(on.x, on.y);
    ASSERT_TRUE(pumpUntil([&] { return bg->isHover(); }, 2000)) << "hover again";
    pumpFor(apart);
    mouseButton(true);
    ASSERT_TRUE(pumpUntil([&] { return bg->isPressed(); }, 2000)) << "third press";
    mouseTo(off.x, off.y);
    pumpFor(200);
    mouseTo(on.x, on.y);
    pumpFor(200);
    mouseButton(false);
    EXPECT_TRUE(pumpUntil([&] { return receiver.clicks == 2; }, 2000));
    mouseTo(off.x, off.y);
    EXPECT_TRUE(pumpUntil([&] { return !bg->isHover(); }, 2000)) << "hover leaves with the mouse";
}

TEST_F(FrameWindowTest, ASecondPressArrivingAsADoubleClickStillPressesAndClicks)
{
    ASSERT_TRUE(showAndWait());
    HWND h = frame->hwnd();
    const LPARAM on = MAKELPARAM(5 + 220 + 20, 5 + 140 + 10);
    // What the system sends for two fast clicks: the second press is the double click.
    ::SendMessageW(h, WM_MOUSEMOVE, 0, on);
    ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, on);
    ::SendMessageW(h, WM_LBUTTONUP, 0, on);
    EXPECT_EQ(receiver.clicks, 1);
    ::SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, on);
    EXPECT_TRUE(button->background()->isPressed()) << "the double click presses the button";
    // Away and back while pressed, then the release: a click as after any press.
    const LPARAM off = MAKELPARAM(5 + 100, 5 + 170);
    ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, off);
    ::SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, on);
    ::SendMessageW(h, WM_LBUTTONUP, 0, on);
    EXPECT_EQ(receiver.clicks, 2);
    EXPECT_FALSE(button->background()->isPressed());
    ::SendMessageW(h, WM_MOUSEMOVE, 0, off);
    EXPECT_FALSE(button->background()->isHover());
}

TEST_F(FrameWindowTest, TheDragSurfaceBelowAClippedListAnswersCaption)
{
    ASSERT_TRUE(showAndWait());
    // A list much longer than its scroll area, on the panel (the frame's drag surface).
    auto* area = new LuScrollArea(panel);
    area->setPos(0, 0);
    area->setSize(200, 40);
    auto* list = new LuGraphicsItem();
    list->setSize(200, 400);
    for (int i = 0; i < 20; ++i) {
        auto* row = new LuGraphicsRectItem(list);
        row->setRect(LuRectF{0, i * 20.0, 200, 20});
        row->setFillColor(0xFF808080u);
    }
    area->setContentItem(list);
    HWND h = frame->hwnd();
    auto hit = [&](int x, int y) {
        const POINT p = at(x, y);
        return static_cast<int>(::SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)));
    };
    EXPECT_EQ(hit(5 + 10 + 50, 5 + 10 + 20), HTCLIENT) << "the list";
    EXPECT_EQ(hit(5 + 10 + 50, 5 + 10 + 80), HTCAPTION) << "the panel below the list's clipped rows";
}

// Whether the window's thread runs the system's move or size loop.
bool inMoveSizeLoop(DWORD thread)
{
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in, and a failed call counts as no loop
    // running.
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMOVESIZE) != 0;
}

// Waits up to `ms` for `condition`, in small steps.
template <typename F>
bool waitOnThisThread(F condition, DWORD ms)
{
    // Sleeps instead of pumping, because it runs on the input thread, which has no window to
    // serve. The condition is tested before the time, so it gets at least one check.
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!condition()) {
        if (::GetTickCount64() >= end) return false;
        ::Sleep(10);
    }
    return true;
}

// Drags with the real mouse: the system's move and size loops run inside the press on the
// window's thread, so the input comes from a second thread. The moves wait until the loop has
// begun (a release that came before it would leave the loop waiting for one forever), and the
// release is repeated if the loop has not ended after it.
void dragFrom(HWND window, POINT from, POINT to)
{
    const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
    mouseTo(from.x, from.y);
    ::Sleep(80);
    mouseButton(true);
    // The result is not used: if no loop begins in time the drag goes on, and the caller's check
    // of the window rectangle decides.
    waitOnThisThread([&] { return inMoveSizeLoop(thread); }, 3000);
    ::Sleep(40);
    for (int i = 1; i <= 5; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: a distance
        // of 40 gives 8, 16, 24, 32, 40.
        mouseTo(from.x + (to.x - from.x) * i / 5, from.y + (to.y - from.y) * i / 5);
        ::Sleep(40);
    }
    ::Sleep(80);
    for (int attempt = 0; attempt < 5; ++attempt) {
        mouseButton(false);
        if (waitOnThisThread([&] { return !inMoveSizeLoop(thread); }, 1000)) break;
    }
    ::Sleep(80);
}

TEST_F(FrameWindowTest, DraggingTheSurfaceMovesTheWindow)
{
    ASSERT_TRUE(showAndWait());
    const POINT from = at(60, 60);
    // Written by the input thread and read by this one while both run, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread input([&] {
        dragFrom(frame->hwnd(), from, POINT{from.x + 40, from.y + 30});
        done = true;
    });
    // Pump first, join after: the press is dispatched on this thread, and the system's move loop
    // runs inside that dispatch until the release. Joining at once would leave the press unhandled
    // while the input thread waits for the loop.
    pumpUntil([&] { return done.load(); }, 5000);
    input.join();
    RECT r;
    EXPECT_TRUE(pumpUntil(
        [&] {
            ::GetWindowRect(frame->hwnd(), &r);
            return r.left == kX + 40 && r.top == kY + 30;
        },
        2000))
        << "window at " << r.left << "," << r.top;
    EXPECT_EQ(r.right - r.left, kW);
    EXPECT_EQ(receiver.clicks, 0);
}

TEST_F(FrameWindowTest, DraggingTheResizeBorderResizesTheWindow)
{
    ASSERT_TRUE(showAndWait());
    // Column 298 of 300 lies in the right resize band. The drag is purely horizontal, so the width
    // becomes 330 while the left edge must stay.
    const POINT from = at(kW - 2, 100);
    std::atomic<bool> done{false};
    std::thread input([&] {
        dragFrom(frame->hwnd(), from, POINT{from.x + 30, from.y});
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 5000);
    input.join();
    RECT r;
    EXPECT_TRUE(pumpUntil(
        [&] {
            ::GetWindowRect(frame->hwnd(), &r);
            return r.right - r.left == kW + 30;
        },
        2000))
        << "width " << r.right - r.left;
    EXPECT_EQ(r.left, kX);
    EXPECT_TRUE(pumpUntil([&] { return frame->adapter()->backBuffer().width() == kW + 30; }, 2000));
}

TEST_F(FrameWindowTest, AccessibleObjectAnswersFromTheItems)
{
    ASSERT_TRUE(showAndWait());
    IAccessible* acc = nullptr;
    ASSERT_EQ(::AccessibleObjectFromWindow(frame->hwnd(), static_cast<DWORD>(OBJID_CLIENT), kLuIidAccessible,
                                           reinterpret_cast<void**>(&acc)),
              S_OK);
    ASSERT_NE(acc, nullptr);
    VARIANT self;
    // CHILDID_SELF asks about the object itself and not one of its children.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    ASSERT_EQ(acc->get_accName(self, &name), S_OK);
    EXPECT_STREQ(name, L"Frame test") << "the root item carries the caption";
    ::SysFreeString(name);
    long children = 0;
    acc->get_accChildCount(&children);
    EXPECT_EQ(children, 2) << "the shadow and the content layer";
    VARIANT role;
    acc->get_accRole(self, &role);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
    struct IdCase {
        const wchar_t* name;
        long id;
    };
    // These ids are fixed for IAccessible, and clients that call through IDispatch look them up by
    // name, so they must match exactly.
    const IdCase ids[] = {{L"accParent", -5000},
                          {L"accName", -5003},
                          {L"accRole", -5006},
                          {L"accLocation", -5015},
                          {L"accDoDefaultAction", -5018}};
    for (const auto& c : ids) {
        LPOLESTR n = const_cast<LPOLESTR>(c.name);
        DISPID id = 0;
        EXPECT_EQ(acc->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(L"accSomething");
    DISPID id = 0;
    EXPECT_EQ(acc->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    acc->Release();
    wchar_t text[64] = {};
    // The 6 includes the terminating null, which leaves room for 5 characters; the returned length
    // leaves the null out.
    EXPECT_EQ(::SendMessageW(frame->hwnd(), WM_GETTEXT, 6, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, L"Frame") << "cut to the caller's buffer";
}

TEST_F(FrameWindowTest, ClosingTheLastWindowEndsTheLoopWithZero)
{
    ASSERT_TRUE(showAndWait());
    // Closes the window from inside the loop on the first idle pass. The handler stays registered,
    // but the later showAndWait pumps with its own loop, which calls no idle handlers, so the new
    // window stays open.
    app.addIdleHandler([&] { frame->close(); });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(frame->hwnd(), nullptr);
    EXPECT_EQ(app.windowCount(), 0u);
    // The item tree outlives the native window; a new show makes a new one.
    ASSERT_TRUE(showAndWait());
    EXPECT_NE(frame->hwnd(), nullptr);
}

} // namespace
