// A static control drawn as a link: its text underlined in its own colour on a transparent
// background, with the hand cursor. A click (left button pressed and released inside it)
// posts kLinkClicked to the parent with the parent's handle and the control's ID.
#pragma once
#include "common/Handle.h"
#include <windows.h>

namespace quelo {

class LinkStatic {
public:
    static constexpr UINT kLinkClicked = 9424;
    static constexpr COLORREF kLinkColor = RGB(0, 51, 204);

    LinkStatic() = default;
    ~LinkStatic();
    LinkStatic(const LinkStatic&) = delete;
    LinkStatic& operator=(const LinkStatic&) = delete;

    // Takes over the drawing and the mouse of an existing static control.
    bool attach(HWND control, COLORREF color = kLinkColor);
    void detach();
    COLORREF color() const { return color_; }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
    void paint();

    HWND hwnd_ = nullptr;
    COLORREF color_ = kLinkColor;
    ScopedFont underlined_;
    bool pressed_ = false;
};

} // namespace quelo
