#include "ColorStatic.h"
#include "updater/dialogs/DialogDpi.h"
#include <commctrl.h>

namespace quelo {

namespace {
constexpr UINT_PTR kSubclassId = 0x4353;
}

ColorStatic::~ColorStatic()
{
    detach();
}

bool ColorStatic::attach(HWND control)
{
    detach();
    if (!control) return false;
    hwnd_ = control;
    ::SetWindowSubclass(control, proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    if (!face_.empty()) rebuildFont();
    return true;
}

void ColorStatic::detach()
{
    if (hwnd_ && ::IsWindow(hwnd_)) ::RemoveWindowSubclass(hwnd_, proc, kSubclassId);
    hwnd_ = nullptr;
    font_.reset();
}

void ColorStatic::setColor(COLORREF color)
{
    color_ = color;
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void ColorStatic::setFont(const std::wstring& face, int points, bool bold, bool underline, bool italic)
{
    face_ = face;
    points_ = points;
    bold_ = bold;
    underline_ = underline;
    italic_ = italic;
    rebuildFont();
}

void ColorStatic::setBold(bool bold)
{
    bold_ = bold;
    rebuildFont();
}

void ColorStatic::rebuildFont()
{
    if (!hwnd_) return;
    LOGFONTW lf{};
    lf.lfHeight = -::MulDiv(points_, dialogDpi(hwnd_), 72);
    lf.lfWeight = bold_ ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = underline_ ? TRUE : FALSE;
    lf.lfItalic = italic_ ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, face_.c_str(), LF_FACESIZE);
    HFONT font = ::CreateFontIndirectW(&lf);
    if (!font) return;
    font_.reset(font);
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void ColorStatic::paint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    const ScopedPaint painting(PaintRef{hwnd_, &ps});
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    HWND parent = ::GetParent(hwnd_);
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
    ::FillRect(dc, &rc, brush ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, color_);
    HFONT font = font_ ? font_.get() : reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    const ScopedSelection selected = font ? selectInto(dc, font) : ScopedSelection();
    const int n = ::GetWindowTextLengthW(hwnd_);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(hwnd_, &text[0], n + 1)));
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

LRESULT CALLBACK ColorStatic::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<ColorStatic*>(data);
    switch (message) {
    case WM_PAINT:
        self->paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETFONT: // the font it draws with
        if (self->font_) return reinterpret_cast<LRESULT>(self->font_.get());
        break;
    case kGetColor:
        return static_cast<LRESULT>(self->color_);
    case WM_SETTEXT: {
        const LRESULT r = ::DefSubclassProc(hwnd, message, wParam, lParam);
        ::InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, proc, kSubclassId);
        self->hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace quelo
