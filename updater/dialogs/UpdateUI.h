// The updater's one user-interface object: it owns the program icons and shows the progress
// and prompt dialogs on behalf of the controller. Until the dialogs are built it shows
// nothing: every call is recorded (in memory, in the update log and, for process tests, in a
// record file), the "modal" calls wait for the worker results a dialog would wait for, and the
// prompts return the answers of a script (in memory, or from an answer file for process tests).
#pragma once
#include <windows.h>
#include "common/Handle.h"
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quelo {

class CoreOperations;

// The answers the prompts give.
struct UiAnswers {
    int reminder = 1;        // ShowVersionReminder: 1 update now, 2 declined
    int reminderOption = 0;  // the reminder's "do not remind this version" option
    int lowVersion = 1;      // ShowLowVersionHint
    int retry = 1;           // ShowRetryDialog: 1 goes on, anything else asks again
    int checkDialogOk = 1;   // the user presses OK in the check dialog when a version is offered
};

class UpdateUI {
public:
    // Environment variables of the process-test seam: a file of key=value answers (the keys
    // of UiAnswers) and a file every call is appended to as "call=<name>" lines.
    static constexpr const wchar_t* kAnswerFileVariable = L"QUELO_UI_ANSWERS";
    static constexpr const wchar_t* kRecordFileVariable = L"QUELO_UI_RECORD";

    explicit UpdateUI(HINSTANCE instance);
    UpdateUI(const UpdateUI&) = delete;
    UpdateUI& operator=(const UpdateUI&) = delete;

    // Loads the program icon (resource 128) at 16x16 and 32x32; false when either is missing,
    // in which case the controller stops.
    bool LoadIcons();
    HICON smallIcon() const { return small_.get(); }
    HICON largeIcon() const { return large_.get(); }

    static constexpr int kIconId = 128;

    void SetCore(CoreOperations* core) { core_ = core; }

    // Notifications (any thread).
    void OnCheckProgress(int step, int total);
    void OnCheckResult(bool hasNew, const std::wstring& note = std::wstring());
    void OnCheckFailed(const std::wstring& detail);
    void OnDownloadProgress(int done, int total);
    void OnDownloadResult(bool ok, unsigned int code);
    void OnInstallProgress(int done, int total);
    void OnInstallResult(bool ok, unsigned int code);
    void SetNote(const std::wstring& note);

    // The progress dialogs (main thread). The check dialog returns when the check has ended,
    // or, after the user's OK on a new version, when the download it starts has ended: IDOK
    // after a completed download, else IDCANCEL. The download dialog waits for the check and
    // the download that the check result starts. The install dialog waits for the result.
    int ShowCheckDialog();
    int ShowDownloadDialog();
    int ShowInstallDialog();

    // The prompts (main thread).
    int ShowVersionReminder(const std::wstring& message, int& option, bool timer, bool anyCheck);
    int ShowLowVersionHint();
    int ShowRetryDialog();

    // Ignores the answer and record files: the install run (which may run elevated) writes
    // no file an environment variable names.
    void closeTestSeam() { recordFile_.clear(); }
    // The script of the answers.
    void setAnswers(const UiAnswers& answers) { answers_ = answers; }
    // Every call so far, by name, in order.
    std::vector<std::wstring> calls() const;
    bool called(const std::wstring& name) const;

private:
    void record(const std::wstring& name, const std::wstring& detail = std::wstring());
    void loadAnswerFile();
    // Waits until the check or download has an outcome, or the worker state says none comes.
    bool waitCheckEnded();
    bool waitDownloadEnded();

    HINSTANCE instance_;
    ScopedIcon small_;
    ScopedIcon large_;
    CoreOperations* core_ = nullptr;
    UiAnswers answers_;
    std::wstring recordFile_;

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
