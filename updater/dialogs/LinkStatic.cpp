/*
 * Subclasses an existing static control so that it paints and reacts as a link. Attaching derives
 * an underlined font from the control's own and passes the object's address to the window
 * procedure, which then paints with that font and colour and turns a press and release into a
 * message posted to the parent. The object must therefore stay alive while attached; detaching or
 * the window's destruction breaks the tie.
 */
#include "LinkStatic.h"
#include <commctrl.h>
#include <string>

namespace quelo {

namespace {
constexpr UINT_PTR kSubclassId = 0x4c4b;

std::wstring windowText(HWND hwnd)
{
    const int n = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    // The buffer has one place more for the terminating null; the count actually copied then sets
    // the final length.
    text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, &text[0], n + 1)));
    return text;
}
} // namespace

LinkStatic::~LinkStatic()
{
    detach();
}

bool LinkStatic::attach(HWND control, COLORREF color)
{
    // Attaching again first lets go of the earlier control, its font and a half-finished click.
    detach();
    if (!control) return false;
    hwnd_ = control;
    color_ = color;
    // The control's own font with the underline flag; the default GUI font when it has none.
    HFONT base = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    if (!base) base = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    ::GetObjectW(base, sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    underlined_.reset(::CreateFontIndirectW(&lf));
    // Clicks reach a static control only with SS_NOTIFY.
    ::SetWindowLongPtrW(control, GWL_STYLE, ::GetWindowLongPtrW(control, GWL_STYLE) | SS_NOTIFY);
    ::SetWindowSubclass(control, proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    ::InvalidateRect(control, nullptr, TRUE);
    return true;
}

void LinkStatic::detach()
{
    if (hwnd_ && ::IsWindow(hwnd_)) ::RemoveWindowSubclass(hwnd_, proc, kSubclassId);
    hwnd_ = nullptr;
    underlined_.reset();
    pressed_ = false;
}

void LinkStatic::paint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    const ScopedPaint painting(PaintRef{hwnd_, &ps});
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    // Transparent: the parent's background for statics under the text.
    HWND parent = ::GetParent(hwnd_);
    // The parent may choose the brush and also set colours on the device context, so the link's
    // own background mode and text colour are set after this call.
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
    ::FillRect(dc, &rc, brush ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, color_);
    const ScopedSelection selected = selectInto(dc, underlined_.get());
    const std::wstring text = windowText(hwnd_);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CALLBACK LinkStatic::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<LinkStatic*>(data);
    switch (message) {
    case WM_PAINT:
        self->paint();
        return 0;
    // Reports the background as erased, because painting fills the whole client area itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
    case WM_LBUTTONDOWN:
        self->pressed_ = true;
        ::SetCapture(hwnd);
        return 0;
    case WM_LBUTTONUP: {
        // Copied before the capture is released: releasing it sends WM_CAPTURECHANGED at once,
        // which clears the flag.
        const bool wasPressed = self->pressed_;
        self->pressed_ = false;
        if (::GetCapture() == hwnd) ::ReleaseCapture();
        RECT rc;
        ::GetClientRect(hwnd, &rc);
        // The coordinates are signed. With the mouse captured, a release 3 pixels left of the
        // control arrives as 65533 in the low word and must read as -3 to fall outside.
        const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (wasPressed && ::PtInRect(&rc, pt)) {
            HWND parent = ::GetParent(hwnd);
            ::PostMessageW(parent, kLinkClicked, reinterpret_cast<WPARAM>(parent), ::GetDlgCtrlID(hwnd));
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        self->pressed_ = false;
        break;
    case WM_SETTEXT:
        ::InvalidateRect(hwnd, nullptr, TRUE);
        break;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, proc, kSubclassId);
        // Keeps a later detach from touching a window that no longer exists.
        self->hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace quelo
