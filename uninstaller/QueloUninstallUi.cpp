#include "QueloUninstallUi.h"
#include "UninstallLog.h"
#include "UninstallMessages.h"

namespace quelo {

QueloUninstallUi::QueloUninstallUi() : mainThread_(::GetCurrentThreadId()) {}

QueloUninstallUi::~QueloUninstallUi() = default;

HWND QueloUninstallUi::promptHandle() const { return prompt_; }
HWND QueloUninstallUi::progressHandle() const { return progress_; }

void QueloUninstallUi::showPromptWindow()
{
    // Nothing to ask with: end the run rather than wait for a click that cannot come.
    UninstallWriteLog(L"QueloUninstallUi::showPromptWindow, no prompt window.");
    ::PostThreadMessageW(mainThread_, WM_QUIT, 0, 0);
}

void QueloUninstallUi::showRunningPage()
{
    if (prompt_) ::PostMessageW(prompt_, kMsgClientRunning, 0, 0);
}

void QueloUninstallUi::closePromptWindow()
{
    if (prompt_) ::PostMessageW(prompt_, kMsgCheckPassed, 0, 0);
}

void QueloUninstallUi::showProgressWindow() {}

void QueloUninstallUi::postProgress(const std::wstring& path, int done, int total)
{
    if (!progress_) return;
    auto* text = new std::wstring(path);
    auto* fraction = new double(static_cast<double>(done) / static_cast<double>(total));
    if (!::PostMessageW(progress_, kMsgProgress, reinterpret_cast<WPARAM>(text), reinterpret_cast<LPARAM>(fraction))) {
        delete text;
        delete fraction;
    }
}

void QueloUninstallUi::postFinished(CleanOutcome outcome)
{
    if (progress_ && ::PostMessageW(progress_, kMsgCleanFinished, static_cast<WPARAM>(outcome), 0)) return;
    ::PostThreadMessageW(mainThread_, WM_QUIT, 0, 0);
}

} // namespace quelo
