// The product process that started this updater, so that a dialog can close itself once the
// product has ended.
#pragma once
#include <windows.h>

namespace quelo {

// The parent process opened for SYNCHRONIZE when its program is "Quelo.exe" (case ignored);
// null otherwise. The caller closes the handle.
HANDLE openParentProduct();

} // namespace quelo
