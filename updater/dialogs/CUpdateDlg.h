// The update dialog (template 130): shows a manual check and the download that follows it.
// Its state is recorded in the object by UpdateUI from the worker threads, so that a window
// created later opens in the right state; the window itself changes only on its own thread,
// when it handles the messages UpdateUI posts.
#pragma once
#include "updater/dialogs/ColorStatic.h"
#include "common/Handle.h"
#include "updater/dialogs/DialogBase.h"
#include "updater/dialogs/DialogContext.h"
#include "updater/dialogs/LinkStatic.h"
#include "updater/dialogs/NoteEdit.h"
#include <atomic>
#include <mutex>
#include <string>

namespace quelo {

class CoreOperations;

class CUpdateDlg : public DialogBase {
public:
    static constexpr UINT kDownloadProgress = 3035; // wParam done, lParam total
    static constexpr UINT kDownloadFailed = 3036;   // wParam failure code
    static constexpr UINT kDownloadFinished = 3037;
    static constexpr UINT kCheckProgress = 3038; // wParam step, lParam total
    static constexpr UINT kCheckFailed = 3039;
    static constexpr UINT kCheckResult = 3040; // wParam 1 new version, 0 none
    static constexpr UINT kNoteChanged = WM_APP + 0x30;
    static constexpr UINT_PTR kProductTimer = 10;
    static constexpr int kTitleShift = 150; // status width given to the close hint (at 96 dpi)

    enum class State { None, Checking, NewVersion, Downloading, DownloadFailed, DownloadFinished, CheckFailed, Latest };

    explicit CUpdateDlg(const DialogContext& context) : context_(context) {}

    // Shows the dialog modally: in check mode (a check) or the download view (a download that
    // the check result starts). IDOK after a completed download, IDCANCEL otherwise, -1 when
    // the window cannot be created.
    INT_PTR show(bool checkMode, bool downloadView);

    void setCore(CoreOperations* core) { core_ = core; }

    // Recorded values (any thread).
    bool checkMode() const { return checkMode_; }
    void recordProgress(int position, int total)
    {
        position_ = position;
        total_ = total;
    }
    void recordCheckResult(bool hasNew, const std::wstring& note);
    void recordCheckFailed();
    void recordDownloadResult(bool ok, unsigned int code);
    void recordNote(const std::wstring& note);

    // The state shown (the dialog's thread writes it; tests read it).
    State state() const { return state_; }

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    void onInit();
    void onOk();
    void onCancel();
    void onProductTimer();
    void applyProgress(int position, int total);

    void enterChecking();
    void enterNewVersion();
    void enterDownloading(bool afterOk);
    void enterDownloadFailed(unsigned int code);
    void enterDownloadFinished();
    void enterCheckFailed();
    void enterLatest();
    void showOkButton(bool show, bool enabled, int textId = 0);
    void setStatus(const std::wstring& text, bool failure);
    std::wstring note() const;

    const DialogContext& context_;
    CoreOperations* core_ = nullptr;

    std::atomic<bool> checkMode_{false};
    std::atomic<bool> downloadView_{false};
    std::atomic<int> position_{0};
    std::atomic<int> total_{0};
    std::atomic<unsigned int> errorCode_{0};
    std::atomic<bool> checkFailed_{false};
    std::atomic<bool> newVersionPending_{false};
    std::atomic<bool> noNewVersionPending_{false};
    std::atomic<bool> downloadEnded_{false};
    std::atomic<bool> downloadOk_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> keepOpen_{true};
    std::atomic<State> state_{State::None};
    mutable std::mutex noteLock_;
    std::wstring note_;

    ScopedHandle product_;
    bool statusNarrowed_ = false;
    bool hintFitted_ = false;
    ColorStatic title_, status_, latest_;
    LinkStatic link_;
    NoteEdit noteEdit_;
};

} // namespace quelo
