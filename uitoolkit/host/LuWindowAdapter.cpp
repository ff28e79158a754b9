#include "uitoolkit/host/LuWindowAdapter.h"
#include "common/Handle.h"

#include <shellapi.h>
#include <windowsx.h>

#include "uitoolkit/scene/LuDefaultHandlers.h"
#include "uitoolkit/scene/LuEventDispatch.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/host/LuAccessible.h"
#include "uitoolkit/host/LuGraphicsView.h"
#include "uitoolkit/host/LuWindow.h"
#include "uitoolkit/scene/LuGdiplus.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuPainter.h"

namespace {

// Uses the same values as the `button` field that onMouse() fills: 1 left, 2 right, 4 middle.
uint32_t buttonsFromKeys(WPARAM keys)
{
    uint32_t b = 0;
    if (keys & MK_LBUTTON) b |= 1;
    if (keys & MK_RBUTTON) b |= 2;
    if (keys & MK_MBUTTON) b |= 4;
    return b;
}

uint32_t currentModifiers()
{
    uint32_t m = 0;
    // GetKeyState sets the high bit while the key is down, which makes the result negative.
    if (::GetKeyState(VK_SHIFT) < 0) m |= LuMouseEvent::ShiftModifier;
    if (::GetKeyState(VK_CONTROL) < 0) m |= LuMouseEvent::ControlModifier;
    if (::GetKeyState(VK_MENU) < 0) m |= LuMouseEvent::AltModifier;
    return m;
}

using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);

// "oleacc.dll" and its LresultFromObject, loaded once; null when either is missing.
LresultFromObjectFn lresultFromObject()
{
    static LresultFromObjectFn fn = [] {
        // The library is never freed, so the stored function pointer stays valid.
        HMODULE oleacc = ::LoadLibraryW(L"oleacc.dll");
        return oleacc ? reinterpret_cast<LresultFromObjectFn>(
                            reinterpret_cast<void*>(::GetProcAddress(oleacc, "LresultFromObject")))
                      : nullptr;
    }();
    return fn;
}

} // namespace

void LuWindowAdapter::attach(HWND hwnd, bool layered)
{
    hwnd_ = hwnd;
    layered_ = layered;
}

void LuWindowAdapter::detach()
{
    hwnd_ = nullptr;
    buffer_.release();
}

bool LuWindowAdapter::send(LuEvent* event)
{
    if (!view_) return false;
    if (auto* se = LuSceneEvent::cast(event)) se->hwnd = hwnd_;
    return luSendEvent(view_, view_->eventHandler(), view_->scene(), view_->transform().inverted(), event);
}

bool LuWindowAdapter::paint(const RECT& exposed)
{
    if (!view_ || !buffer_.valid() || !hwnd_) return false;
    const int w = buffer_.width(), h = buffer_.height();
    {
        // The painter draws straight into the DIB section's premultiplied pixels, alpha included.
        LuPainter painter(buffer_.pixels(), w, h, w);
        const LuRectF ex{static_cast<double>(exposed.left), static_cast<double>(exposed.top),
                         static_cast<double>(exposed.right - exposed.left),
                         static_cast<double>(exposed.bottom - exposed.top)};
        painter.clipTo(ex);
        painter.clearPixels(painter.clipBounds());
        LuPaintEvent ev;
        ev.painter = &painter;
        ev.exposedRect = ex;
        if (!send(&ev)) view_->render(&painter, ex);
    }
    bool ok;
    if (layered_) {
        RECT wr;
        ::GetWindowRect(hwnd_, &wr);
        ok = buffer_.pushLayered(hwnd_, POINT{wr.left, wr.top});
    } else {
        const quelo::ScopedWindowDC dc = quelo::windowDC(hwnd_);
        ok = buffer_.copyTo(dc.get().dc);
    }
    if (ok) ++pushes_;
    return ok;
}

void LuWindowAdapter::onSize(WPARAM wp, LPARAM lp)
{
    const SIZE old = clientSize_;
    clientSize_ = SIZE{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // A minimized window keeps its buffer, so restoring it to the same size allocates nothing.
    if (wp != SIZE_MINIMIZED) buffer_.resize(clientSize_.cx, clientSize_.cy);
    LuResizeEvent ev;
    ev.sizeType = static_cast<int>(wp);
    ev.oldSize = LuSize{old.cx, old.cy};
    ev.newSize = LuSize{clientSize_.cx, clientSize_.cy};
    POINT cursor;
    ::GetCursorPos(&cursor);
    ev.cursorPos = LuPoint{cursor.x, cursor.y};
    send(&ev);
    // A handler may have destroyed the window during send(), and InvalidateRect with a null handle
    // would invalidate every window. The whole area is needed because a resized buffer has
    // undefined content.
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT LuWindowAdapter::onNcHitTest(LPARAM lp, bool& handled)
{
    handled = true;
    POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    POINT client = screen;
    ::ScreenToClient(hwnd_, &client);
    RECT wr;
    ::GetWindowRect(hwnd_, &wr);
    LuNcHitTestEvent ev;
    ev.screenPos = LuPoint{screen.x, screen.y};
    ev.clientPos = LuPoint{client.x, client.y};
    // Right and bottom name the last pixel inside: a window from 0 to 640 gives 639.
    ev.windowRect = LuRect{wr.left, wr.top, wr.right - 1, wr.bottom - 1};
    // This answer stands when there is no view or no handler changes it.
    ev.result = HTCAPTION;
    send(&ev);
    return ev.result;
}

LRESULT LuWindowAdapter::onMouse(UINT msg, WPARAM wp, LPARAM lp, bool& handled)
{
    POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    const bool nonClient = msg == WM_NCMOUSEMOVE;
    if (msg == WM_MOUSEWHEEL || nonClient) ::ScreenToClient(hwnd_, &p); // these carry screen points
    POINT screen = p;
    ::ClientToScreen(hwnd_, &screen);
    auto fill = [&](LuMouseEvent& ev, uint32_t button) {
        ev.button = button;
        ev.buttons = nonClient ? 0 : buttonsFromKeys(GET_KEYSTATE_WPARAM(wp));
        ev.modifiers = currentModifiers();
        ev.windowPos = LuPointF{static_cast<double>(p.x), static_cast<double>(p.y)};
        ev.screenPos = LuPointF{static_cast<double>(screen.x), static_cast<double>(screen.y)};
    };
    bool accepted = false;
    switch (msg) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
        LuMouseMoveEvent ev;
        fill(ev, 0);
        ev.previousPos = lastMouse_;
        lastMouse_ = ev.windowPos;
        if (!nonClient && !tracking_) {
            // Ask for the leave message so that hover does not stick when the mouse leaves.
            TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
            tracking_ = ::TrackMouseEvent(&tme) != FALSE;
        }
        accepted = send(&ev);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
        ::SetCapture(hwnd_);
        LuMouseDownEvent ev;
        fill(ev, msg == WM_LBUTTONDOWN ? 1 : msg == WM_RBUTTONDOWN ? 2 : 4);
        accepted = send(&ev);
        break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        LuMouseUpEvent ev;
        fill(ev, msg == WM_LBUTTONUP ? 1 : msg == WM_RBUTTONUP ? 2 : 4);
        accepted = send(&ev);
        if (::GetCapture() == hwnd_) ::ReleaseCapture();
        break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
        // The system sends this instead of the second press of a fast double click: it is a
        // press too (a button clicked twice quickly is clicked twice), then the double click.
        const uint32_t button = msg == WM_LBUTTONDBLCLK ? 1 : msg == WM_RBUTTONDBLCLK ? 2 : 4;
        ::SetCapture(hwnd_);
        LuMouseDownEvent down;
        fill(down, button);
        send(&down);
        if (!hwnd_) break;
        LuMouseDbClickEvent ev;
        fill(ev, button);
        accepted = send(&ev);
        break;
    }
    case WM_MOUSEWHEEL: {
        LuMouseWheelEvent ev;
        fill(ev, 0);
        ev.delta = GET_WHEEL_DELTA_WPARAM(wp);
        accepted = send(&ev);
        break;
    }
    default:
        break;
    }
    // Non-client moves also get the default processing (the system's own tracking).
    handled = !nonClient;
    (void)accepted;
    return 0;
}

LRESULT LuWindowAdapter::handleMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled)
{
    handled = false;
    if (!hwnd_) return 0;
    if (msg >= WM_USER) {
        LuWindowEvent ev;
        ev.message = msg;
        ev.wParam = wp;
        ev.lParam = lp;
        if (send(&ev)) {
            handled = true;
            return ev.result;
        }
    }
    switch (msg) {
    case WM_CREATE:
        handled = true;
        return 0;
    case WM_DESTROY:
        handled = true;
        return 1;
    case WM_MOVE: {
        RECT wr;
        ::GetWindowRect(hwnd_, &wr);
        LuMoveEvent ev;
        ev.pos = LuPoint{wr.left, wr.top};
        ev.size = LuSize{wr.right - wr.left, wr.bottom - wr.top};
        send(&ev);
        handled = true;
        return 0;
    }
    case WM_SIZE:
        onSize(wp, lp);
        handled = true;
        return 0;
    case WM_GETTEXT: {
        handled = true;
        if (wp == 0 || !lp) return 0;
        LuWindow* w = reinterpret_cast<LuWindow*>(::GetWindowLongPtrW(hwnd_, GWLP_USERDATA));
        const LuGraphicsItem* root = w ? w->rootItem() : nullptr;
        const LuString caption = root ? root->accessibleName() : LuString();
        auto* out = reinterpret_cast<wchar_t*>(lp);
        const int n = std::min<int>(caption.length(), static_cast<int>(wp) - 1);
        wmemcpy(out, caption.c_str(), n);
        out[n] = 0;
        return n;
    }
    case WM_PAINT: {
        handled = true;
        RECT upd;
        if (!::GetUpdateRect(hwnd_, &upd, FALSE)) ::GetClientRect(hwnd_, &upd);
        if (layered_) {
            ::ValidateRect(hwnd_, nullptr);
        } else {
            // Only validates: the paint below draws into the back buffer and copies it.
            PAINTSTRUCT ps;
            ::BeginPaint(hwnd_, &ps);
            const quelo::ScopedPaint painting(quelo::PaintRef{hwnd_, &ps});
        }
        paint(upd);
        return 0;
    }
    case WM_ERASEBKGND: {
        LuEraseBkgndEvent ev;
        send(&ev);
        handled = true;
        return 1;
    }
    case WM_NCHITTEST:
        return onNcHitTest(lp, handled);
    case WM_GETOBJECT: {
        if (static_cast<LONG>(lp) != OBJID_CLIENT) return 0;
        LresultFromObjectFn fn = lresultFromObject();
        LuWindow* w = reinterpret_cast<LuWindow*>(::GetWindowLongPtrW(hwnd_, GWLP_USERDATA));
        if (!fn || !w || !w->rootItem()) return 0;
        IAccessible* acc = luCreateAccessible(w->rootItem(), hwnd_);
        const LRESULT r = fn(kLuIidAccessible, wp, acc);
        acc->Release();
        handled = true;
        return r;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        LuKeyDownEvent downEv;
        LuKeyUpEvent upEv;
        LuKeyEvent& ev = down ? static_cast<LuKeyEvent&>(downEv) : static_cast<LuKeyEvent&>(upEv);
        ev.virtualKey = static_cast<uint32_t>(wp);
        ev.repeatCount = static_cast<uint32_t>(lp & 0xFFFF);
        ev.keyFlags = static_cast<uint32_t>(lp >> 16);
        ev.modifiers = currentModifiers();
        handled = send(&ev);
        return 0;
    }
    case WM_CHAR: {
        LuCharEvent ev;
        ev.character = static_cast<wchar_t>(wp);
        handled = send(&ev);
        return 0;
    }
    case WM_COMMAND:
    case WM_SYSCOMMAND: {
        LuWinCommandEvent cmd;
        LuWinSysCommandEvent sys;
        LuWinCommandEventBase& ev =
            msg == WM_COMMAND ? static_cast<LuWinCommandEventBase&>(cmd) : static_cast<LuWinCommandEventBase&>(sys);
        ev.commandId = static_cast<uint32_t>(wp);
        ev.param = lp;
        handled = send(&ev);
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
        return onMouse(msg, wp, lp, handled);
    case WM_MOUSELEAVE:
        tracking_ = false;
        if (view_ && view_->scene() && !view_->scene()->mouseGrabberItem())
            LuDefaultSceneEventHandler::clearHover(view_->scene());
        handled = true;
        return 0;
    case WM_NCCALCSIZE: // no non-client area: the client area is the whole window
    case WM_NCPAINT:
    case WM_TIMER:
    case WM_CAPTURECHANGED:
    case WM_MOUSEHOVER:
        handled = true;
        return 0;
    case WM_DROPFILES: {
        auto drop = reinterpret_cast<HDROP>(wp);
        std::vector<std::wstring> files;
        const UINT n = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            wchar_t buf[MAX_PATH * 2];
            if (::DragQueryFileW(drop, i, buf, static_cast<UINT>(std::size(buf)))) files.emplace_back(buf);
        }
        ::DragFinish(drop);
        if (dropHook_) dropHook_(files);
        handled = true;
        return 0;
    }
    default:
        return 0;
    }
}
