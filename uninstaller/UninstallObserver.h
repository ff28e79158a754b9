// What the worker threads tell the uninstall control. Called on the worker's thread.
#pragma once
#include <string>

namespace quelo {

// How the removal of the install folder ended.
enum class CleanOutcome {
    Removed = 0,   // the install folder is gone
    Remaining = 1, // something stayed (in use, or marked for deletion at the next restart)
    Refused = 2,   // the folder is not one this uninstaller may delete: nothing was touched
};

class UninstallObserver {
public:
    virtual ~UninstallObserver() = default;
    // The client runs from the install folder; the check waits for a retry.
    virtual void onClientRunning() = 0;
    // The client does not run (any more).
    virtual void onCheckPassed() = 0;
    // One file handled: its path, the files reported so far and the fixed total.
    virtual void onProgress(const std::wstring& path, int done, int total) = 0;
    // The cleaner is done.
    virtual void onFinish(CleanOutcome outcome) = 0;
};

// What the prompt window asks of the control.
class UninstallUiCallback {
public:
    virtual ~UninstallUiCallback() = default;
    // OK on the confirm page, Retry on the running page.
    virtual void confirmUninstall() = 0;
    virtual void reserved() {}
};

} // namespace quelo
