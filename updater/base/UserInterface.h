// The updater's user interface as the controller drives it: the workers' notifications, the
// progress dialogs and the prompts. The dialogs room implements it (UpdateUI) and the update
// core's room makes it (makeUpdateUI), so the controller reaches the dialogs only through
// this interface. Notifications may come from any thread; the dialogs and prompts run on the
// controller's thread.
#pragma once
#include <string>
#include <vector>

namespace quelo {

class CoreOperations;

// The answers the prompts give in a script.
struct UiAnswers {
    int reminder = 1;       // ShowVersionReminder: 1 update now, 2 declined
    int reminderOption = 0; // the reminder's "do not remind this version" option
    int lowVersion = 1;     // ShowLowVersionHint
    int retry = 1;          // ShowRetryDialog: 1 goes on, anything else asks again
    int checkDialogOk = 1;  // the user presses OK in the check dialog when a version is offered
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Loads the program icons; false when either is missing, in which case the controller
    // stops.
    virtual bool LoadIcons() = 0;
    // The update core's operations, for the update dialog and the reminder's report; null
    // detaches.
    virtual void SetCore(CoreOperations* core) = 0;

    // Notifications (any thread).
    virtual void OnCheckProgress(int step, int total) = 0;
    virtual void OnCheckResult(bool hasNew, const std::wstring& note = std::wstring()) = 0;
    virtual void OnCheckFailed(const std::wstring& detail = std::wstring()) = 0;
    virtual void OnDownloadProgress(int done, int total) = 0;
    virtual void OnDownloadResult(bool ok, unsigned int code) = 0;
    virtual void OnInstallProgress(int done, int total) = 0;
    virtual void OnInstallResult(bool ok, unsigned int code = 0) = 0;
    virtual void SetNote(const std::wstring& note) = 0;

    // The progress dialogs (controller's thread). The check dialog returns IDOK after the
    // download the user's OK started has completed, else IDCANCEL; the download dialog shows
    // the check and the download its result starts; the install dialog returns when the user
    // (or its countdown) closes it.
    virtual int ShowCheckDialog() = 0;
    virtual int ShowDownloadDialog() = 0;
    virtual int ShowInstallDialog() = 0;

    // The prompts (controller's thread). ShowVersionReminder: 1 update now, 2 later; `option`
    // in: 1 shows the "do not remind" check box, out: its state (0 after update now). The
    // user's choice goes to the core as an experience report.
    virtual int ShowVersionReminder(const std::wstring& message, int& option, bool noticeMode, bool closeHint) = 0;
    virtual int ShowLowVersionHint() = 0;
    virtual int ShowRetryDialog() = 0;

    // Ignores the process-test seam's answer and record files: the install run (which may run
    // elevated) writes no file an environment variable names.
    virtual void closeTestSeam() = 0;
    // The script of the answers: no windows from now on.
    virtual void setAnswers(const UiAnswers& answers) = 0;
    // Every call so far, by name, in order.
    virtual std::vector<std::wstring> calls() const = 0;
    virtual bool called(const std::wstring& name) const = 0;
};

} // namespace quelo
