/*
 * Turns an edit control into a framed note box by enlarging its non-client area. Attaching stores
 * the inset, marks the window with a property and forces a frame recalculation; the subclass
 * procedure then shrinks the client area by that inset and paints the margin and frame in the
 * space gained. Setting the text decides anew whether the scroll bar is needed, which changes both
 * the frame calculation and the painting, since both read the WS_VSCROLL style.
 */
#include "NoteEdit.h"
#include "common/Handle.h"
#include "updater/dialogs/DialogDpi.h"
#include <commctrl.h>

namespace quelo {

namespace {
constexpr UINT_PTR kSubclassId = 0x4e45;
constexpr const wchar_t* kNoteProperty = L"QueloNoteEdit";
} // namespace

NoteEdit::~NoteEdit()
{
    detach();
}

bool NoteEdit::attach(HWND edit)
{
    detach();
    if (!edit) return false;
    hwnd_ = edit;
    // Must be set before the frame change below, whose WM_NCCALCSIZE already uses it. At 120 dots
    // per inch the margin of 5 becomes 6 (6.25 rounded), so the inset is 7.
    inset_ = 1 + scaleForDpi(kMargin, dialogDpi(edit)); // frame and margin
    ::SetPropW(edit, kNoteProperty, reinterpret_cast<HANDLE>(1));
    ::SetWindowSubclass(edit, proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    ::SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return true;
}

void NoteEdit::detach()
{
    if (hwnd_ && ::IsWindow(hwnd_)) {
        ::RemoveWindowSubclass(hwnd_, proc, kSubclassId);
        ::RemovePropW(hwnd_, kNoteProperty);
    }
    hwnd_ = nullptr;
}

HBRUSH NoteEdit::backgroundFor(HWND control, HDC dc)
{
    // The property identifies a note box from its handle alone, so the parent needs no NoteEdit
    // object to ask.
    if (!control || !::GetPropW(control, kNoteProperty)) return nullptr;
    ::SetBkColor(dc, RGB(255, 255, 255));
    return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
}

void NoteEdit::setText(const std::wstring& text)
{
    if (!hwnd_) return;
    ::SetWindowTextW(hwnd_, text.c_str());
    // Comes after the text is set, because it counts the lines of the text now in the control.
    updateScrollBar();
}

void NoteEdit::updateScrollBar()
{
    RECT client;
    ::GetClientRect(hwnd_, &client);
    TEXTMETRICW tm{};
    {
        const ScopedWindowDC dc = windowDC(hwnd_);
        const ScopedSelection font =
            selectInto(dc.get().dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
        ::GetTextMetricsW(dc.get().dc, &tm);
    }
    // At least 1, since it is the divisor of the next line.
    const int ascent = tm.tmAscent > 0 ? tm.tmAscent : 1;
    // Whole lines only: a client height of 100 with an ascent of 13 gives 7, so an eighth line
    // brings the bar.
    const int visible = (client.bottom - client.top) / ascent;
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
    const bool has = (style & WS_VSCROLL) != 0;
    // The line count depends on the wrap width, which the scroll bar changes: decide with the
    // width the text would have without the bar.
    if (has) {
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VSCROLL));
        ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // Counts wrapped lines, not just line breaks, at the width left after any old bar was removed.
    const int lines = static_cast<int>(::SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0));
    if (lines > visible) {
        ::SetWindowLongPtrW(hwnd_, GWL_STYLE, ::GetWindowLongPtrW(hwnd_, GWL_STYLE) | WS_VSCROLL);
        ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        ::ShowScrollBar(hwnd_, SB_VERT, TRUE);
    }
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void NoteEdit::paintFrame()
{
    const ScopedWindowDC windowDc(WindowDC{hwnd_, ::GetWindowDC(hwnd_)});
    HDC dc = windowDc.get().dc;
    RECT window;
    ::GetWindowRect(hwnd_, &window);
    RECT rc{0, 0, window.right - window.left, window.bottom - window.top};
    // The margin in the background colour, up to the scroll bar when there is one.
    RECT inner = rc;
    // The window rectangle includes the bar, so its width is taken off to keep the white bands
    // from covering it.
    if (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VSCROLL) inner.right -= ::GetSystemMetrics(SM_CXVSCROLL);
    HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    RECT band;
    band = {inner.left, inner.top, inner.right, inner.top + inset_};
    ::FillRect(dc, &band, white);
    band = {inner.left, inner.bottom - inset_, inner.right, inner.bottom};
    ::FillRect(dc, &band, white);
    band = {inner.left, inner.top, inner.left + inset_, inner.bottom};
    ::FillRect(dc, &band, white);
    band = {inner.right - inset_, inner.top, inner.right, inner.bottom};
    // Skipped with a scroll bar: the text area then ends at the bar and has no right margin to
    // fill.
    if (inner.right == rc.right) ::FillRect(dc, &band, white);
    // Drawn last, because the white bands reach the window's edge and would cover it.
    const ScopedBrush frame(::CreateSolidBrush(kFrameColor));
    ::FrameRect(dc, &rc, frame.get());
}

LRESULT CALLBACK NoteEdit::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<NoteEdit*>(data);
    switch (message) {
    case WM_NCCALCSIZE: {
        // The default calculation runs first and takes off the scroll bar's width, so the inset is
        // applied to what remains.
        const LRESULT r = ::DefSubclassProc(hwnd, message, wParam, lParam);
        // With wParam set, lParam points to a structure whose first rectangle is the one to
        // change; otherwise it points to the rectangle itself.
        RECT* rc = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        rc->left += self->inset_;
        rc->top += self->inset_;
        rc->bottom -= self->inset_;
        if (!(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VSCROLL))
            rc->right -= self->inset_;
        else
            rc->right -= 1; // the frame's right edge beside the bar
        // A control smaller than its insets gets an empty client area instead of an inverted one.
        if (rc->right < rc->left) rc->right = rc->left;
        if (rc->bottom < rc->top) rc->bottom = rc->top;
        return r;
    }
    case WM_GETDLGCODE:
        // A note is read, not edited: getting the focus does not select it all.
        return ::DefSubclassProc(hwnd, message, wParam, lParam) & ~static_cast<LRESULT>(DLGC_HASSETSEL);
    case WM_NCPAINT: {
        // The default painting draws the scroll bar; the margin and frame go on top afterwards.
        const LRESULT r = ::DefSubclassProc(hwnd, message, wParam, lParam);
        self->paintFrame();
        return r;
    }
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, proc, kSubclassId);
        ::RemovePropW(hwnd, kNoteProperty);
        // After this, setting a text does nothing and detaching leaves the dead window alone.
        self->hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

} // namespace quelo
