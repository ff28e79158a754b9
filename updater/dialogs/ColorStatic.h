// A static control drawn with a transparent background, a text colour of its own and a font
// chosen by face, size in points (at the screen's dots per inch), bold, underline and italic.
#pragma once
#include "common/Handle.h"
#include <windows.h>
#include <string>

namespace quelo {

class ColorStatic {
public:
    static constexpr COLORREF kFailureColor = RGB(204, 51, 0);
    // Answered by the control with its text colour (for tests and tools that inspect it).
    static constexpr UINT kGetColor = WM_APP + 0x51;

    ColorStatic() = default;
    ~ColorStatic();
    ColorStatic(const ColorStatic&) = delete;
    ColorStatic& operator=(const ColorStatic&) = delete;

    bool attach(HWND control);
    void detach();

    void setColor(COLORREF color);
    COLORREF color() const { return color_; }
    // Sets the font; height = points * dpi / 72 pixels (points * 96 / 72 at 96 dots per inch).
    void setFont(const std::wstring& face, int points, bool bold = false, bool underline = false, bool italic = false);
    void setBold(bool bold);
    bool bold() const { return bold_; }
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
    void paint();
    void rebuildFont();

    HWND hwnd_ = nullptr;
    COLORREF color_ = ::GetSysColor(COLOR_WINDOWTEXT);
    ScopedFont font_;
    std::wstring face_;
    int points_ = 9;
    bool bold_ = false;
    bool underline_ = false;
    bool italic_ = false;
};

} // namespace quelo
