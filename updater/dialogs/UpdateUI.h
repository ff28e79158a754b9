// The updater's one user-interface object: it owns the program icons and, as the dialogs are
// added, shows the progress and prompt dialogs on behalf of the controller.
#pragma once
#include <windows.h>
#include "common/Handle.h"

namespace quelo {

class UpdateUI {
public:
    explicit UpdateUI(HINSTANCE instance) : instance_(instance) {}
    UpdateUI(const UpdateUI&) = delete;
    UpdateUI& operator=(const UpdateUI&) = delete;

    // Loads the program icon (resource 128) at 16x16 and 32x32; false when either is missing,
    // in which case the controller stops.
    bool LoadIcons();
    HICON smallIcon() const { return small_.get(); }
    HICON largeIcon() const { return large_.get(); }

    static constexpr int kIconId = 128;

private:
    HINSTANCE instance_;
    ScopedIcon small_;
    ScopedIcon large_;
};

} // namespace quelo
