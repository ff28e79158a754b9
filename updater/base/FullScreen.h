// Whether a full-screen program (typically a game) has the screen, so that a notice shows
// itself without taking the focus.
#pragma once
#include <windows.h>

namespace quelo {

// True when one window of another process than this one covers the primary screen: the
// windows under the four corners and the centre belong to one process, and that process is
// not the one owning the taskbar.
bool IsFullScreenAppRunning();

} // namespace quelo
