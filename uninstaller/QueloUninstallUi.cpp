/*
 * Creates the prompt and progress windows and passes news to them as window messages. Each window
 * object stays in a unique_ptr while its native handle goes into an atomic, filled only after
 * show() succeeded. The post methods read just that handle: null means the message is skipped or,
 * for the finish, replaced by the WM_QUIT that ends the message loop.
 */
#include "QueloUninstallUi.h"
#include "UninstallLog.h"
#include "UninstallMessages.h"
#include "windows/QueloMainWindow.h"
#include "windows/QueloPromptWindow.h"

namespace quelo {

// The constructing thread is the one WM_QUIT is posted to, so it has to be the thread that runs
// the message loop.
QueloUninstallUi::QueloUninstallUi() : mainThread_(::GetCurrentThreadId())
{}

QueloUninstallUi::~QueloUninstallUi()
{
    // The handles are cleared before the windows go, so a later post finds null and not a dead
    // handle.
    promptHandle_.store(nullptr);
    progressHandle_.store(nullptr);
    prompt_.reset();
    progress_.reset();
}

void QueloUninstallUi::showPromptWindow()
{
    prompt_.reset(new QueloPromptWindow());
    // The prompt gets the callback as it is now, so setCallback has to come before this call.
    prompt_->setCallback(callback_);
    if (!prompt_->show(SW_SHOWNORMAL)) {
        // Nothing to ask with: end the run rather than wait for a click that cannot come.
        UninstallWriteLog(L"QueloUninstallUi::showPromptWindow, the window cannot be created, last error is %d.",
                          static_cast<int>(::GetLastError()));
        prompt_.reset();
        ::PostThreadMessageW(mainThread_, WM_QUIT, 0, 0);
        return;
    }
    promptHandle_.store(prompt_->hwnd());
}

void QueloUninstallUi::showRunningPage()
{
    if (HWND h = promptHandle()) ::PostMessageW(h, kMsgClientRunning, 0, 0);
}

void QueloUninstallUi::closePromptWindow()
{
    if (HWND h = promptHandle()) ::PostMessageW(h, kMsgCheckPassed, 0, 0);
}

void QueloUninstallUi::showProgressWindow()
{
    progress_.reset(new QueloMainWindow());
    if (!progress_->show(SW_SHOWNORMAL)) {
        // The removal goes on without a window; postFinished then ends the run.
        UninstallWriteLog(L"QueloUninstallUi::showProgressWindow, the window cannot be created, last error is %d.",
                          static_cast<int>(::GetLastError()));
        progress_.reset();
        return;
    }
    progressHandle_.store(progress_->hwnd());
}

void QueloUninstallUi::postProgress(const std::wstring& path, int done, int total)
{
    HWND h = progressHandle();
    if (!h) return;
    auto* text = new std::wstring(path);
    // The casts avoid integer division: 50 of 200 gives 0.25, not 0.
    auto* fraction = new double(static_cast<double>(done) / static_cast<double>(total));
    // After a failed post no window will receive the two objects, so they are freed here.
    if (!::PostMessageW(h, kMsgProgress, reinterpret_cast<WPARAM>(text), reinterpret_cast<LPARAM>(fraction))) {
        delete text;
        delete fraction;
    }
}

void QueloUninstallUi::postFinished(CleanOutcome outcome)
{
    HWND h = progressHandle();
    if (h && ::PostMessageW(h, kMsgCleanFinished, static_cast<WPARAM>(outcome), 0)) return;
    ::PostThreadMessageW(mainThread_, WM_QUIT, outcome == CleanOutcome::Removed ? 0 : 1, 0);
}

} // namespace quelo
