// Pieces both uninstaller windows are built from.
#pragma once
#include <windows.h>
#include "uitoolkit/widgets/LuPushButton.h"

namespace quelo {

// The button's rectangle in window coordinates (the windows have no shadow).
RECT itemRect(const LuGraphicsItem* item);

// A push button with the three state images normal, hover and pressed.
LuPushButton* makeImageButton(LuGraphicsItem* parent, const wchar_t* normal, const wchar_t* hover,
                              const wchar_t* pressed);

// Enables or disables a button and shows the matching state image.
void setButtonEnabled(LuPushButton* button, bool on);

// A text-only push button on the window's button images.
LuPushButton* makeTextButton(LuGraphicsItem* parent, const wchar_t* text);

} // namespace quelo
