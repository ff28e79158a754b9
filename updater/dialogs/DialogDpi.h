// The dots per inch a dialog is drawn at (Wine's LogPixels, the system setting), and the
// sizes and moves the dialogs give in pixels at 96 dots per inch, scaled to it. Dialog
// templates scale with their font by themselves; pixel values set at run time do not.
#pragma once
#include <windows.h>

#include <string>

namespace quelo {

// The vertical dots per inch of the window's screen (96 when unknown).
int dialogDpi(HWND window);
// `pixels` at 96 dots per inch, at `dpi` (rounded).
inline int scaleForDpi(int pixels, int dpi)
{
    return ::MulDiv(pixels, dpi, 96);
}
// Widens a text control to its text where the text is wider (in the control's font), keeping
// its right edge; the `companion` control (an icon left of it, or null) moves left with it.
void fitTextLeftwards(HWND text, HWND companion);

} // namespace quelo
