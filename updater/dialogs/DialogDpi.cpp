/*
 * Reads the screen's dots per inch through a window's device context, and fits a text control to
 * the text it holds. The fitting measures first, in the control's own font, and only then moves
 * the control and its companion, both in the parent's client coordinates.
 */
#include "updater/dialogs/DialogDpi.h"
#include "common/Handle.h"

namespace quelo {

int dialogDpi(HWND window)
{
    const ScopedWindowDC dc = windowDC(window);
    if (!dc) return 96;
    const int dpi = ::GetDeviceCaps(dc.get().dc, LOGPIXELSY);
    return dpi > 0 ? dpi : 96;
}

void fitTextLeftwards(HWND text, HWND companion)
{
    if (!text) return;
    const int length = ::GetWindowTextLengthW(text);
    if (length <= 0) return;
    std::wstring value(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(text, &value[0], length + 1);
    value.resize(static_cast<size_t>(length));
    RECT need{0, 0, 0, 0};
    {
        const ScopedWindowDC dc = windowDC(text);
        const ScopedSelection font =
            selectInto(dc.get().dc, reinterpret_cast<HFONT>(::SendMessageW(text, WM_GETFONT, 0, 0)));
        ::DrawTextW(dc.get().dc, value.c_str(), length, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    }
    HWND parent = ::GetParent(text);
    RECT rc;
    ::GetWindowRect(text, &rc);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    // Positive values are the missing pixels. A control 100 pixels wide whose text needs 120 gives
    // 20: its left edge moves 20 to the left and its width becomes 120, so the right edge stays.
    // Missing height is added at the bottom.
    const int grow = need.right - (rc.right - rc.left);
    const int tall = need.bottom - (rc.bottom - rc.top);
    if (grow <= 0 && tall <= 0) return;
    const int dx = grow > 0 ? grow : 0;
    ::SetWindowPos(text, nullptr, rc.left - dx, rc.top, rc.right - rc.left + dx, rc.bottom - rc.top + (tall > 0 ? tall : 0),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (companion && dx > 0) {
        RECT c;
        ::GetWindowRect(companion, &c);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&c), 2);
        ::SetWindowPos(companion, nullptr, c.left - dx, c.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace quelo
