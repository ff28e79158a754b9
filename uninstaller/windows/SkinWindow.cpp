/*
 * Runs a native window from creation to destruction and turns its messages into painting, button
 * clicks and virtual calls on the derived object. create passes the object to windowProc, which
 * stores it in the window's user data and hands later messages to handle. Mouse messages change
 * hover_ and pressed_ and ask for a repaint; WM_PAINT then lets the derived paint draw first and
 * puts the buttons on top. WM_NCDESTROY cuts the link to the object, and the shared count g_live
 * decides when the quit message is posted.
 */
#include "SkinWindow.h"
#include "SkinImages.h"
#include "SkinQuery.h"
#include <objidl.h>
#include <gdiplus.h>
#include <memory>
#include <windowsx.h>

namespace quelo {
namespace {

// Native windows alive: create raises it, and either WM_NCDESTROY or the destructor lowers it,
// never both for one window.
int g_live = 0;

void startGdiplus()
{
    // A nonzero token marks GDI+ as started, so repeated calls return at once.
    static ULONG_PTR token = 0;
    if (token) return;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
}

// The windows' font family: SimSun, or what stands in for it on this system.
const Gdiplus::FontFamily& fontFamily()
{
    static std::unique_ptr<Gdiplus::FontFamily> family;
    if (!family) {
        // Tried in this order; the first installed family is kept for later calls.
        for (const wchar_t* name : {L"SimSun", L"宋体", L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"Tahoma"}) {
            auto f = std::make_unique<Gdiplus::FontFamily>(name);
            if (f->IsAvailable()) {
                family = std::move(f);
                break;
            }
        }
        // GDI+ owns the generic family object, so the unique_ptr gets a clone that it may delete.
        if (!family) family.reset(Gdiplus::FontFamily::GenericSansSerif()->Clone());
    }
    return *family;
}

Gdiplus::Font makeFont(int size, bool bold)
{
    // UnitPixel makes the size independent of the screen's DPI.
    return Gdiplus::Font(&fontFamily(), static_cast<Gdiplus::REAL>(size), bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                         Gdiplus::UnitPixel);
}

Gdiplus::RectF layoutRect(int x, int y, int wrapWidth)
{
    // A wrapWidth of 0 gives a box 10000 wide, so that text breaks only at its own line breaks in
    // practice.
    return Gdiplus::RectF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y),
                          wrapWidth > 0 ? static_cast<Gdiplus::REAL>(wrapWidth) : 10000.0f, 10000.0f);
}

const wchar_t* stateImage(const SkinWindow::Button& b, bool hover, bool pressed)
{
    // Disabled comes before pressed and hover. A state without an image falls through to the next,
    // ending at normal; a pressed button is also hovered, so without a pressed image it shows the
    // hover one.
    if (!b.enabled) return b.disabled ? b.disabled : b.normal;
    if (pressed && b.pressed) return b.pressed;
    if (hover && b.hover) return b.hover;
    return b.normal;
}

} // namespace

SkinWindow::SkinWindow(const wchar_t* className, int width, int height)
    : className_(className), width_(width), height_(height)
{
    startGdiplus();
}

SkinWindow::~SkinWindow()
{
    // The derived part is already gone here, so the user data is cleared first: the messages that
    // DestroyWindow sends then go to DefWindowProcW and not to virtual methods. WM_NCDESTROY does
    // not reach handle either, which is why the count is lowered here.
    if (hwnd_) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        HWND h = hwnd_;
        hwnd_ = nullptr;
        ::DestroyWindow(h);
        --g_live;
    }
}

int SkinWindow::liveWindows() { return g_live; }

bool SkinWindow::create()
{
    if (hwnd_) return true;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Windows that share a class name register it once; a later create finds it and skips this
    // block.
    if (!::GetClassInfoExW(instance, className_, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &SkinWindow::windowProc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(101));
        wc.lpszClassName = className_;
        if (!::RegisterClassExW(&wc)) return false;
    }
    // The popup style has no border or caption, so the client area is exactly width_ by height_,
    // which painting and the WM_SIZE check rely on. The last argument reaches windowProc in
    // WM_NCCREATE.
    hwnd_ = ::CreateWindowExW(WS_EX_APPWINDOW, className_, L"Quelo5 卸载", WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                              width_, height_, nullptr, nullptr, instance, this);
    if (!hwnd_) return false;
    ++g_live;
    HICON icon = ::LoadIconW(instance, MAKEINTRESOURCEW(101));
    ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (timer_) ::SetTimer(hwnd_, 1, 300, nullptr);
    return true;
}

void SkinWindow::show(int showCommand)
{
    if (hwnd_) ::ShowWindow(hwnd_, showCommand);
}

void SkinWindow::hide()
{
    if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
}

void SkinWindow::close()
{
    // DestroyWindow sends WM_NCDESTROY before it returns, and handle clears hwnd_ there, so a
    // second close ends here.
    if (!hwnd_) return;
    hide();
    ::DestroyWindow(hwnd_);
}

void SkinWindow::minimize()
{
    if (hwnd_) ::ShowWindow(hwnd_, SW_MINIMIZE);
}

void SkinWindow::setGeometry(int x, int y, int width, int height)
{
    // The new size must be stored before SetWindowPos: the WM_SIZE it causes is compared with
    // these fields, and with the old values the handler would undo the resize.
    width_ = width;
    height_ = height;
    if (hwnd_) ::SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    invalidate();
}

void SkinWindow::invalidate()
{
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

void SkinWindow::startTimer(UINT intervalMs)
{
    timer_ = true;
    // Id 1 is the one WM_TIMER passes on to onTimer. Setting it again replaces the interval of the
    // running timer.
    if (hwnd_) ::SetTimer(hwnd_, 1, intervalMs, nullptr);
}

void SkinWindow::stopTimer()
{
    timer_ = false;
    if (hwnd_) ::KillTimer(hwnd_, 1);
}

LRESULT SkinWindow::queryState(WPARAM what) const
{
    (void)what;
    return -1;
}

int SkinWindow::addButton(int x, int y, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                          std::function<void()> clicked, const std::wstring& text)
{
    Button b;
    // The rectangle comes from the normal image alone; the other state images are scaled into it.
    // A missing image gives an empty rectangle that the mouse cannot hit.
    const SIZE s = imageSize(normal);
    b.rect = RECT{x, y, x + s.cx, y + s.cy};
    b.normal = normal;
    b.hover = hover;
    b.pressed = pressed;
    b.text = text;
    b.clicked = std::move(clicked);
    // Appending may move the vector's storage, so a reference from button() does not outlast the
    // next addButton; the returned index does.
    buttons_.push_back(std::move(b));
    return static_cast<int>(buttons_.size() - 1);
}

int SkinWindow::buttonAt(int x, int y) const
{
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const Button& b = buttons_[i];
        // Right and bottom edges are exclusive, so touching buttons do not share a pixel. Disabled
        // buttons count as hits too, which keeps them from dragging the window.
        if (b.visible && x >= b.rect.left && x < b.rect.right && y >= b.rect.top && y < b.rect.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

SIZE SkinWindow::imageSize(const wchar_t* name)
{
    Gdiplus::Bitmap* b = name ? skinImage(name) : nullptr;
    if (!b) return SIZE{0, 0};
    return SIZE{static_cast<LONG>(b->GetWidth()), static_cast<LONG>(b->GetHeight())};
}

void SkinWindow::drawImage(Gdiplus::Graphics& g, const wchar_t* name, int x, int y)
{
    Gdiplus::Bitmap* b = skinImage(name);
    if (b) g.DrawImage(b, x, y, static_cast<INT>(b->GetWidth()), static_cast<INT>(b->GetHeight()));
}

void SkinWindow::drawImageScaled(Gdiplus::Graphics& g, const wchar_t* name, const RECT& t)
{
    Gdiplus::Bitmap* b = skinImage(name);
    if (!b || t.right <= t.left || t.bottom <= t.top) return;
    g.DrawImage(b, Gdiplus::Rect(t.left, t.top, t.right - t.left, t.bottom - t.top), 0, 0, static_cast<INT>(b->GetWidth()),
                static_cast<INT>(b->GetHeight()), Gdiplus::UnitPixel);
}

void SkinWindow::drawNinePatch(Gdiplus::Graphics& g, const wchar_t* name, const RECT& t, int l, int tp, int r, int bm)
{
    Gdiplus::Bitmap* b = skinImage(name);
    if (!b) return;
    const int iw = static_cast<int>(b->GetWidth()), ih = static_cast<int>(b->GetHeight());
    const int tw = t.right - t.left, th = t.bottom - t.top;
    if (tw <= 0 || th <= 0) return;
    // Cut positions in the image (sx, sy) and the target (dx, dy). With a 30 pixel wide image,
    // borders of 10 and a target from 0 to 100, sx is 0, 10, 20, 30 and dx is 0, 10, 90, 100: the
    // middle 10 pixels stretch to 80.
    const int sx[4] = {0, l, iw - r, iw};
    const int sy[4] = {0, tp, ih - bm, ih};
    const int dx[4] = {t.left, t.left + l, t.right - r, t.right};
    const int dy[4] = {t.top, t.top + tp, t.bottom - bm, t.bottom};
    Gdiplus::ImageAttributes tile;
    // Samples past the image's edge meet mirrored pixels rather than transparent ones, which would
    // fade the rim.
    tile.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    // Stretched pieces sample only their own pixels: no colour bleeds in from a border.
    const Gdiplus::InterpolationMode mode = g.GetInterpolationMode();
    g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const int sw = sx[col + 1] - sx[col], sh = sy[row + 1] - sy[row];
            const int w = dx[col + 1] - dx[col], h = dy[row + 1] - dy[row];
            // A border of 0, or a target with no room between its borders, leaves empty pieces.
            if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) continue;
            g.DrawImage(b, Gdiplus::Rect(dx[col], dy[row], w, h), sx[col], sy[row], sw, sh, Gdiplus::UnitPixel, &tile);
        }
    g.SetInterpolationMode(mode);
}

SIZE SkinWindow::measureText(const std::wstring& text, int size, bool bold, int wrapWidth)
{
    // Needed here as well, since this static method can run without any SkinWindow object.
    startGdiplus();
    HDC dc = ::GetDC(nullptr);
    SIZE out{0, 0};
    {
        // The inner block destroys g before its device context is released.
        Gdiplus::Graphics g(dc);
        Gdiplus::Font font = makeFont(size, bold);
        Gdiplus::RectF box;
        // The typographic format adds no padding around the text, and drawText uses the same one,
        // so measured and drawn sizes agree.
        Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        g.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, layoutRect(0, 0, wrapWidth), &format, &box);
        // Rounds a fraction up so that the text is not cut: 41.2 becomes 42, while 41.0 stays 41.
        out.cx = static_cast<LONG>(box.Width + 0.99f);
        out.cy = static_cast<LONG>(box.Height + 0.99f);
    }
    ::ReleaseDC(nullptr, dc);
    return out;
}

void SkinWindow::drawText(Gdiplus::Graphics& g, const std::wstring& text, int x, int y, int size, bool bold, SkinColor c,
                          int wrapWidth)
{
    Gdiplus::Font font = makeFont(size, bold);
    Gdiplus::SolidBrush brush(Gdiplus::Color(c.a, c.r, c.g, c.b));
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, layoutRect(x, y, wrapWidth), &format, &brush);
}

void SkinWindow::drawTextCentredY(Gdiplus::Graphics& g, const std::wstring& text, int x, int centreY, int size, bool bold,
                                  SkinColor c)
{
    const SIZE s = measureText(text, size, bold);
    // With centreY 50 and a text height of 15, the top is 50 - 7 = 43.
    drawText(g, text, x, centreY - s.cy / 2, size, bold, c);
}

void SkinWindow::paintButtons(Gdiplus::Graphics& g)
{
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const Button& b = buttons_[i];
        if (!b.visible) continue;
        const bool isHover = static_cast<int>(i) == hover_;
        // A held button looks pressed only while the pointer is over it; dragging off shows it
        // released, dragging back shows it pressed again.
        const bool isPressed = isHover && static_cast<int>(i) == pressed_;
        drawImageScaled(g, stateImage(b, isHover, isPressed), b.rect);
        if (!b.text.empty()) {
            const SIZE s = measureText(b.text, 12, false);
            // For a button from 10 to 90 and a text 41 wide, x is (100 - 41) / 2 = 29.
            const int x = (b.rect.left + b.rect.right - s.cx) / 2;
            const int y = (b.rect.top + b.rect.bottom - s.cy) / 2;
            drawText(g, b.text, x, y, 12, false, b.enabled ? SkinColor{0, 0, 0, 255} : SkinColor{150, 150, 150, 255});
        }
    }
}

void SkinWindow::paintWindow(HDC dc)
{
    // Everything is drawn off screen and copied in one step, so no half-drawn state flickers.
    Gdiplus::Bitmap buffer(width_, height_, PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&buffer);
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        g.SetInterpolationMode(Gdiplus::InterpolationModeBilinear);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        paint(g);
        paintButtons(g);
    }
    Gdiplus::Graphics screen(dc);
    screen.DrawImage(&buffer, 0, 0, width_, height_);
}

LRESULT CALLBACK SkinWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        // Set before CreateWindowExW returns, because handle already needs hwnd_ for the messages
        // sent during creation.
        static_cast<SkinWindow*>(cs->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<SkinWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // No object is attached before WM_NCCREATE, or once the user data has been cleared.
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT SkinWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCHITTEST: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(hwnd_, &p);
        // Buttons take the mouse; the rest of the surface moves the window.
        return buttonAt(p.x, p.y) >= 0 ? HTCLIENT : HTCAPTION;
    }
    case WM_ERASEBKGND:
        // Claims the background as erased; paintWindow covers the whole surface, and erasing first
        // would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd_, &ps);
        paintWindow(dc);
        ::EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        paintWindow(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_MOUSEMOVE: {
        const int at = buttonAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (at != hover_) {
            hover_ = at;
            invalidate();
        }
        // Windows reports a leave once per request, so tracking is armed again on the first move
        // after each WM_MOUSELEAVE.
        if (!tracking_) {
            TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, hwnd_, 0};
            tracking_ = ::TrackMouseEvent(&t) != FALSE;
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        tracking_ = false;
        hover_ = -1;
        invalidate();
        return 0;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second of two quick presses arrives as a double click; treating it as a
    // press lets both count.
    case WM_LBUTTONDBLCLK: {
        const int at = buttonAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        pressed_ = (at >= 0 && buttons_[static_cast<size_t>(at)].enabled) ? at : -1;
        hover_ = at;
        // Capture brings the release here even when the pointer has left the window, so pressed_
        // does not stay set.
        if (pressed_ >= 0) ::SetCapture(hwnd_);
        invalidate();
        return 0;
    }
    case WM_LBUTTONUP: {
        const int at = buttonAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        const int was = pressed_;
        pressed_ = -1;
        if (::GetCapture() == hwnd_) ::ReleaseCapture();
        invalidate();
        // A click needs press and release on the same button, still enabled at release.
        if (was >= 0 && was == at && buttons_[static_cast<size_t>(at)].enabled && buttons_[static_cast<size_t>(at)].clicked) {
            // The handler may close the window; keep nothing of it after the call.
            auto clicked = buttons_[static_cast<size_t>(at)].clicked;
            clicked();
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == 1) onTimer();
        return 0;
    case WM_SIZE:
        // These windows keep their size: any resize is undone.
        if (wParam != SIZE_MINIMIZED && (LOWORD(lParam) != width_ || HIWORD(lParam) != height_))
            ::SetWindowPos(hwnd_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    case WM_CLOSE:
        close();
        return 0;
    case WM_NCDESTROY: {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        // onDestroyed comes last, so an override finds hwnd_ null and the count lowered, and no
        // member is touched after it.
        if (--g_live == 0) ::PostQuitMessage(0);
        onDestroyed();
        return 0;
    }
    default:
        break;
    }
    // Tested before the WM_USER range, so a state query does not reach onMessage.
    if (message == kMsgQueryState) return queryState(wParam);
    if (message >= WM_USER && onMessage(message, wParam, lParam)) return 0;
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

} // namespace quelo
