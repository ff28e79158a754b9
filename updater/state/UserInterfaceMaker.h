// Makes the updater's user interface (the dialogs' UpdateUI), so that the controller reaches
// the dialogs through the core's room and knows only the interface it drives.
#pragma once
#include <windows.h>
#include <memory>
#include "updater/base/UserInterface.h"

namespace quelo {

// The user interface of the program module `instance` (its icons and dialog templates).
std::unique_ptr<UserInterface> makeUpdateUI(HINSTANCE instance);

} // namespace quelo
