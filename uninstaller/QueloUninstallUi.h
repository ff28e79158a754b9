// The uninstaller's windows as the control sees them: the prompt window (confirm / client
// running) and the progress window. The control calls the post operations from worker
// threads; they only post messages to the windows' native handles.
#pragma once
#include "UninstallObserver.h"
#include <windows.h>
#include <atomic>
#include <memory>
#include <string>

namespace quelo {

class QueloPromptWindow;
class QueloMainWindow;

class QueloUninstallUi {
public:
    QueloUninstallUi();
    // Destroys both windows.
    virtual ~QueloUninstallUi();
    QueloUninstallUi(const QueloUninstallUi&) = delete;
    QueloUninstallUi& operator=(const QueloUninstallUi&) = delete;

    virtual void showPromptWindow();
    // Posted: the client runs (the prompt shows its running page).
    virtual void showRunningPage();
    // Posted: the check passed (the prompt closes).
    virtual void closePromptWindow();
    virtual void showProgressWindow();
    // Posted: one file handled.
    virtual void postProgress(const std::wstring& path, int done, int total);
    // Posted: cleaning finished. Without a progress window the message loop is told to end,
    // so a run whose window could not be made still finishes.
    virtual void postFinished(CleanOutcome outcome);
    virtual void setCallback(UninstallUiCallback* callback) { callback_ = callback; }

    HWND promptHandle() const { return promptHandle_.load(); }
    HWND progressHandle() const { return progressHandle_.load(); }

protected:
    UninstallUiCallback* callback_ = nullptr;

private:
    // Owned and used on the main thread only; the worker threads see the native handles.
    std::unique_ptr<QueloPromptWindow> prompt_;
    std::unique_ptr<QueloMainWindow> progress_;
    std::atomic<HWND> promptHandle_{nullptr};
    std::atomic<HWND> progressHandle_{nullptr};
    DWORD mainThread_ = 0;
};

} // namespace quelo
