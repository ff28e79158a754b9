// The install dialog (template 102): shows the install's progress and result. On success the
// "start" button counts down from 5 and the dialog ends by itself; it cannot be closed from
// the window menu, Alt+F4, Enter or Escape.
#pragma once
#include "updater/dialogs/ColorStatic.h"
#include "updater/dialogs/DialogBase.h"
#include "updater/dialogs/DialogContext.h"
#include "updater/dialogs/LinkStatic.h"
#include "updater/dialogs/NoteEdit.h"
#include <atomic>
#include <mutex>
#include <string>

namespace quelo {

class CInstallDlg : public DialogBase {
public:
    static constexpr UINT kInstallProgress = 13313; // wParam done, lParam total
    static constexpr UINT kInstallResult = 13314;   // wParam 1 success, 0 failure
    static constexpr UINT kNoteChanged = 13315;
    static constexpr UINT kBringToFront = 14080;
    static constexpr UINT_PTR kCountdownTimer = 1;
    static constexpr int kCountdownStart = 5;

    explicit CInstallDlg(const DialogContext& context) : context_(context) {}

    INT_PTR show();

    // Recorded values (any thread).
    void recordResult(bool ok)
    {
        pendingOk_ = ok;
        pendingSet_ = true;
    }
    void recordNote(const std::wstring& note);

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    bool swallowsEnterAndEscape() const override { return true; }
    void onInit();
    void onResult(bool ok);
    void onTick();
    void updateCountdownButton();
    std::wstring note() const;

    const DialogContext& context_;
    std::atomic<bool> pendingSet_{false};
    std::atomic<bool> pendingOk_{false};
    mutable std::mutex noteLock_;
    std::wstring note_;
    int countdown_ = 0;
    bool counting_ = false;
    ColorStatic status_;
    LinkStatic link_;
    NoteEdit noteEdit_;
};

} // namespace quelo
