// The updater's one user-interface object: it owns the program icons and shows the progress
// and prompt dialogs on behalf of the controller. The workers' notifications (any thread) are
// recorded in the dialog objects and posted to a dialog window when it exists; the dialogs
// run modally on the controller's thread.
//
// Every call is also recorded (in memory, in the update log and, for process tests, in a
// record file). With a script of answers (setAnswers, or an answer file named by
// QUELO_UI_ANSWERS) no window is shown: the "modal" calls wait for the worker results a dialog
// would wait for, and the prompts give the script's answers. A progress dialog that cannot be
// created (no desktop, no template in the module) waits the same way.
#pragma once
#include <windows.h>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "common/Handle.h"
#include "updater/dialogs/CInstallDlg.h"
#include "updater/dialogs/CUpdateDlg.h"
#include "updater/dialogs/DialogContext.h"
#include "updater/base/UserInterface.h"

namespace quelo {

class UpdateUI : public UserInterface {
public:
    // Environment variables of the process-test seam: a file of key=value answers (the keys
    // of UiAnswers) and a file every call is appended to as "call=<name>" lines. Read only in
    // a build made for tests (QUELO_TEST_SEAMS); the release build ignores them.
    static constexpr const wchar_t* kAnswerFileVariable = L"QUELO_UI_ANSWERS";
    static constexpr const wchar_t* kRecordFileVariable = L"QUELO_UI_RECORD";

    static constexpr int kIconId = 128;
    // The experience report kinds of the reminder's answer.
    static constexpr int kChoseUpdateNow = 1001;
    static constexpr int kChoseLater = 1002;
    static constexpr int kChoseNeverForThisVersion = 1003;

    explicit UpdateUI(HINSTANCE instance);
    UpdateUI(const UpdateUI&) = delete;
    UpdateUI& operator=(const UpdateUI&) = delete;

    // Loads the program icon (resource 128) at 16x16 and 32x32; false when either is missing,
    // in which case the controller stops.
    bool LoadIcons() override;
    HICON smallIcon() const { return small_.get(); }
    HICON largeIcon() const { return large_.get(); }

    // The update core's operations, for the update dialog and the reminder's report; null
    // detaches.
    void SetCore(CoreOperations* core) override;

    // Notifications (any thread).
    void OnCheckProgress(int step, int total) override;
    void OnCheckResult(bool hasNew, const std::wstring& note = std::wstring()) override;
    void OnCheckFailed(const std::wstring& detail = std::wstring()) override;
    void OnDownloadProgress(int done, int total) override;
    void OnDownloadResult(bool ok, unsigned int code) override;
    void OnInstallProgress(int done, int total) override;
    void OnInstallResult(bool ok, unsigned int code = 0) override;
    void SetNote(const std::wstring& note) override;

    // The progress dialogs (controller's thread). The check dialog returns IDOK after the
    // download the user's OK started has completed, else IDCANCEL; the download dialog shows
    // the check and the download its result starts; the install dialog returns when the user
    // (or its countdown) closes it.
    int ShowCheckDialog() override;
    int ShowDownloadDialog() override;
    int ShowInstallDialog() override;

    // The prompts (controller's thread). ShowVersionReminder: 1 update now, 2 later; `option`
    // in: 1 shows the "do not remind" check box, out: its state (0 after update now). The
    // user's choice goes to the core as an experience report.
    int ShowVersionReminder(const std::wstring& message, int& option, bool noticeMode, bool closeHint) override;
    int ShowLowVersionHint() override;
    int ShowRetryDialog() override;

    // Seams: how the product process is found (default: the parent process when it is the
    // product), how the web site is opened (default: the shell's "open" verb on the site
    // setting), the timer periods, and whether a full-screen program is in front.
    void setProductOpener(std::function<HANDLE()> opener) { context_.openProduct = std::move(opener); }
    void setWebSiteOpener(std::function<void()> opener) { context_.openWebSite = std::move(opener); }
    void setTimings(const DialogTimings& timings) { context_.timings = timings; }
    void setFullScreenQuery(bool (*query)()) { fullScreenQuery_ = query; }

    // The dialogs' windows while they exist (tests drive them).
    HWND updateDialogWindow() const { return updateDlg_.hwnd(); }
    HWND installDialogWindow() const { return installDlg_.hwnd(); }

    // Ignores the answer and record files: the install run (which may run elevated) writes
    // no file an environment variable names.
    void closeTestSeam() override { recordFile_.clear(); }
    // The script of the answers: no windows from now on.
    void setAnswers(const UiAnswers& answers) override
    {
        answers_ = answers;
        scripted_ = true;
    }
    // Every call so far, by name, in order.
    std::vector<std::wstring> calls() const override;
    bool called(const std::wstring& name) const override;

private:
    void record(const std::wstring& name, const std::wstring& detail = std::wstring());
    void loadAnswerFile();
    void reportChoice(int result, int option);
    // Wait until the check or download has an outcome, or the core's state says none comes.
    bool waitCheckEnded();
    bool waitDownloadEnded();
    void waitInstallEnded();
    int scriptedCheckDialog();

    HINSTANCE instance_;
    ScopedIcon small_;
    ScopedIcon large_;
    CoreOperations* core_ = nullptr;
    DialogContext context_;
    bool (*fullScreenQuery_)() = nullptr;
    UiAnswers answers_;
    bool scripted_ = false;
    std::wstring recordFile_;

    std::atomic<bool> installShown_{false}; // the install dialog is being shown
    CUpdateDlg updateDlg_;
    CInstallDlg installDlg_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::wstring> calls_;
    bool checkEnded_ = false;
    bool checkHasNew_ = false;
    bool downloadEnded_ = false;
    bool downloadOk_ = false;
    bool installEnded_ = false;
};

} // namespace quelo
