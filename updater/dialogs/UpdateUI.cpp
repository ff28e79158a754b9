#include "UpdateUI.h"
#include "DialogResources.h"
#include "ParentProduct.h"
#include "PromptDialogs.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "WebSite.h"
#include "updater/base/CoreOperations.h"
#include "updater/base/UpdateLog.h"
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace quelo {

namespace {

// The process-test seam's files; only a build made for tests reads them.
std::wstring environmentValue(const wchar_t* name)
{
#if QUELO_TEST_SEAMS
    wchar_t buffer[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return (n > 0 && n < 1024) ? std::wstring(buffer, n) : std::wstring();
#else
    (void)name;
    return std::wstring();
#endif
}

} // namespace

// context_ is declared before both dialogs in the class, so it is already constructed when they
// receive it; its fields are filled in the body.
UpdateUI::UpdateUI(HINSTANCE instance) : instance_(instance), updateDlg_(context_), installDlg_(context_)
{
    context_.instance = instance;
    context_.openProduct = openParentProduct;
    context_.openWebSite = [] { openProductWebSite(); };
    recordFile_ = environmentValue(kRecordFileVariable);
    loadAnswerFile();
}

bool UpdateUI::LoadIcons()
{
    // Without LR_SHARED each load makes an icon this object owns. context_ gets only the raw
    // handles, which are valid as long as small_ and large_ hold them.
    small_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 16, 16, 0)));
    large_.reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON, 32, 32, 0)));
    context_.smallIcon = small_.get();
    context_.largeIcon = large_.get();
    return small_.valid() && large_.valid();
}

// The core is borrowed, not owned: detach it with null before it is destroyed if this object lives
// on.
void UpdateUI::SetCore(CoreOperations* core)
{
    core_ = core;
    updateDlg_.setCore(core);
}

void UpdateUI::loadAnswerFile()
{
    const std::wstring path = environmentValue(kAnswerFileVariable);
    if (path.empty()) return;
    // Set before the file is opened, so a named file that cannot be read still means no windows,
    // with the defaults of UiAnswers.
    scripted_ = true;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // strtol stops at the first character that is no digit and gives 0 without digits:
        // "retry=1x" is 1 and "retry=x" is 0. Keys must match exactly, unknown ones are skipped,
        // and the last of a repeated key wins.
        const int value = static_cast<int>(std::strtol(line.c_str() + eq + 1, nullptr, 10));
        if (key == "reminder")
            answers_.reminder = value;
        else if (key == "reminderOption")
            answers_.reminderOption = value;
        else if (key == "lowVersion")
            answers_.lowVersion = value;
        else if (key == "retry")
            answers_.retry = value;
        else if (key == "checkDialogOk")
            answers_.checkDialogOk = value;
    }
}

void UpdateUI::record(const std::wstring& name, const std::wstring& detail)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        calls_.push_back(name);
    }
    WriteLog(L"UpdateUI::%s%s%s", name.c_str(), detail.empty() ? L"" : L", ", detail.c_str());
    if (recordFile_.empty()) return;
    // One whole line per write, so that a test may read the file while the run goes on.
    const std::string line = "call=" + WideToUtf8(name) + (detail.empty() ? "" : " " + WideToUtf8(detail)) + "\n";
    const ScopedHandle h(::CreateFileW(recordFile_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return;
    DWORD written = 0;
    ::WriteFile(h.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::vector<std::wstring> UpdateUI::calls() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return calls_;
}

bool UpdateUI::called(const std::wstring& name) const
{
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& c : calls_)
        if (c == name) return true;
    return false;
}

// --- Notifications ----------------------------------------------------------------------

void UpdateUI::OnCheckProgress(int step, int total)
{
    record(L"OnCheckProgress", std::to_wstring(step) + L"/" + std::to_wstring(total));
    // A step that arrives outside check mode stays in the record but does not reach the dialog.
    if (!updateDlg_.checkMode()) return;
    updateDlg_.recordProgress(step, total);
    updateDlg_.post(CUpdateDlg::kCheckProgress, static_cast<WPARAM>(step), static_cast<LPARAM>(total));
}

void UpdateUI::OnCheckResult(bool hasNew, const std::wstring& note)
{
    record(L"OnCheckResult", hasNew ? L"1" : L"0");
    updateDlg_.recordCheckResult(hasNew, note);
    updateDlg_.post(CUpdateDlg::kCheckResult, hasNew ? 1 : 0);
    std::lock_guard<std::mutex> lock(lock_);
    checkEnded_ = true;
    checkHasNew_ = hasNew;
    changed_.notify_all();
}

void UpdateUI::OnCheckFailed(const std::wstring& detail)
{
    record(L"OnCheckFailed", detail);
    updateDlg_.recordCheckFailed();
    updateDlg_.post(CUpdateDlg::kCheckFailed);
    std::lock_guard<std::mutex> lock(lock_);
    checkEnded_ = true;
    checkHasNew_ = false;
    changed_.notify_all();
}

void UpdateUI::OnDownloadProgress(int done, int total)
{
    record(L"OnDownloadProgress", std::to_wstring(done) + L"/" + std::to_wstring(total));
    updateDlg_.recordProgress(done, total);
    updateDlg_.post(CUpdateDlg::kDownloadProgress, static_cast<WPARAM>(done), static_cast<LPARAM>(total));
}

void UpdateUI::OnDownloadResult(bool ok, unsigned int code)
{
    record(L"OnDownloadResult", std::to_wstring(ok ? 1 : 0) + L" " + std::to_wstring(code));
    updateDlg_.recordDownloadResult(ok, code);
    if (ok)
        updateDlg_.post(CUpdateDlg::kDownloadFinished);
    else
        updateDlg_.post(CUpdateDlg::kDownloadFailed, code);
    std::lock_guard<std::mutex> lock(lock_);
    downloadEnded_ = true;
    downloadOk_ = ok;
    changed_.notify_all();
}

void UpdateUI::OnInstallProgress(int done, int total)
{
    record(L"OnInstallProgress", std::to_wstring(done) + L"/" + std::to_wstring(total));
    installDlg_.post(CInstallDlg::kInstallProgress, static_cast<WPARAM>(done), static_cast<LPARAM>(total));
}

void UpdateUI::OnInstallResult(bool ok, unsigned int code)
{
    record(L"OnInstallResult", std::to_wstring(ok ? 1 : 0) + L" " + std::to_wstring(code));
    // Only the dialog learns whether the install succeeded; the wait below needs just
    // installEnded_.
    installDlg_.recordResult(ok);
    installDlg_.post(CInstallDlg::kInstallResult, ok ? 1 : 0);
    installShown_ = false;
    std::lock_guard<std::mutex> lock(lock_);
    installEnded_ = true;
    changed_.notify_all();
}

void UpdateUI::SetNote(const std::wstring& note)
{
    record(L"SetNote", note);
    // The note goes to the install dialog only between its opening and its result. In a script
    // installShown_ is never set, so notes go to the update dialog's object.
    if (!installShown_) {
        updateDlg_.recordNote(note);
        updateDlg_.post(CUpdateDlg::kNoteChanged);
    } else {
        installDlg_.recordNote(note.empty() ? loadText(instance_, IDS_QUELO_NO_NOTE) : note);
        installDlg_.post(CInstallDlg::kNoteChanged);
    }
}

// --- Progress dialogs -------------------------------------------------------------------

int UpdateUI::ShowCheckDialog()
{
    record(L"ShowCheckDialog");
    if (scripted_) return scriptedCheckDialog();
    const INT_PTR r = updateDlg_.show(true, false);
    if (r < 0) {
        WriteLog(L"UpdateUI::ShowCheckDialog, the dialog cannot be shown, dwErrorCode=%d",
                 static_cast<int>(::GetLastError()));
        return IDCANCEL;
    }
    return static_cast<int>(r);
}

int UpdateUI::ShowDownloadDialog()
{
    record(L"ShowDownloadDialog");
    if (scripted_) {
        if (!waitCheckEnded()) return IDCANCEL;
        return waitDownloadEnded() ? IDOK : IDCANCEL;
    }
    const INT_PTR r = updateDlg_.show(false, true);
    if (r < 0) {
        // Nobody can answer a dialog that cannot be shown; the download goes on as it would
        // behind the dialog.
        WriteLog(L"UpdateUI::ShowDownloadDialog, the dialog cannot be shown, dwErrorCode=%d",
                 static_cast<int>(::GetLastError()));
        if (!waitCheckEnded()) return IDCANCEL;
        return waitDownloadEnded() ? IDOK : IDCANCEL;
    }
    return static_cast<int>(r);
}

int UpdateUI::ShowInstallDialog()
{
    record(L"ShowInstallDialog");
    if (!scripted_) {
        installShown_ = true;
        const INT_PTR r = installDlg_.show();
        installShown_ = false;
        if (r >= 0) return static_cast<int>(r);
        WriteLog(L"UpdateUI::ShowInstallDialog, the dialog cannot be shown, dwErrorCode=%d",
                 static_cast<int>(::GetLastError()));
    }
    // The install goes on without the dialog; its end is what the dialog would wait for.
    waitInstallEnded();
    return IDOK;
}

int UpdateUI::scriptedCheckDialog()
{
    if (!waitCheckEnded()) return IDCANCEL;
    if (!answers_.checkDialogOk || !core_) return IDCANCEL;
    record(L"CheckDialogOK");
    // The scripted OK starts the download as the user's button would; a core that refuses makes
    // the answer IDCANCEL.
    if (!core_->StartDownload()) return IDCANCEL;
    return waitDownloadEnded() ? IDOK : IDCANCEL;
}

bool UpdateUI::waitCheckEnded()
{
    std::unique_lock<std::mutex> lock(lock_);
    // A check that was never started (or ended without telling) leaves the core idle or at
    // its end state; the wait then gives up instead of hanging like a dialog nobody closes.
    while (!checkEnded_) {
        // The timed wait wakes at least about every 100 ms to look at the core's state. Without a
        // core only a notification can end the loop.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        // The state may change shortly before the notification arrives, so an outcome gets another
        // 500 ms before the wait gives up. lock_ is held during updateState(), which therefore
        // must not call back into this object.
        if (!checkEnded_ && core_ && core_->updateState() != USt_Checking) {
            changed_.wait_for(lock, std::chrono::milliseconds(500));
            if (!checkEnded_ && core_->updateState() != USt_Checking) return false;
        }
    }
    return checkHasNew_;
}

bool UpdateUI::waitDownloadEnded()
{
    std::unique_lock<std::mutex> lock(lock_);
    // The same pattern as the check's wait. A core that is slow to enter USt_Downloading has about
    // 600 ms (100 + 500) before this returns false.
    while (!downloadEnded_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!downloadEnded_ && core_ && core_->updateState() != USt_Downloading) {
            changed_.wait_for(lock, std::chrono::milliseconds(500));
            if (!downloadEnded_ && core_->updateState() != USt_Downloading) return false;
        }
    }
    return downloadOk_;
}

void UpdateUI::waitInstallEnded()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (!installEnded_) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!installEnded_ && core_ && core_->updateState() != USt_Installing) {
            changed_.wait_for(lock, std::chrono::milliseconds(500));
            // Giving up needs no result of its own, since ShowInstallDialog() returns IDOK either
            // way.
            if (!installEnded_ && core_->updateState() != USt_Installing) break;
        }
    }
}

// --- Prompts ------------------------------------------------------------------------------

void UpdateUI::reportChoice(int result, int option)
{
    // Result 1 gives 1001 whatever the option is; result 2 gives 1002 with option 0 and 1003 with
    // option 1.
    const int kind = result == 1 ? kChoseUpdateNow : (option ? kChoseNeverForThisVersion : kChoseLater);
    WriteLog(L"UpdateUI::ShowVersionReminder, nResult=%d, nReport=%d", result, kind);
    if (core_) core_->UserChoiceReport(kind);
}

int UpdateUI::ShowVersionReminder(const std::wstring& message, int& option, bool noticeMode, bool closeHint)
{
    record(L"ShowVersionReminder", message + L" timer=" + std::to_wstring(noticeMode ? 1 : 0) + L" check=" +
                                       std::to_wstring(closeHint ? 1 : 0));
    int result = 2;
    if (scripted_) {
        // Any scripted answer but 1 is reported as declined: an answer of 5 is handled as 2 here,
        // while the caller still gets 5.
        result = answers_.reminder == 1 ? 1 : 2;
        option = answers_.reminderOption ? 1 : 0;
    } else {
        CVersionRemindDlg::Options options;
        options.text = message;
        // Reads the caller's value before the checked state overwrites it below.
        options.showOption = option == 1;
        options.noticeMode = noticeMode;
        options.closeHint = closeHint;
        CVersionRemindDlg dialog(context_, options);
        if (fullScreenQuery_) dialog.setFullScreenQuery(fullScreenQuery_);
        result = dialog.show();
        option = dialog.optionChecked() ? 1 : 0;
    }
    // Updating now overrides a ticked box, so the caller does not also store a refusal of this
    // version.
    if (result == 1) option = 0;
    reportChoice(result, option);
    // The script's own answer for a declined reminder is passed on as it was given.
    return scripted_ ? answers_.reminder : result;
}

int UpdateUI::ShowLowVersionHint()
{
    record(L"ShowLowVersionHint");
    if (scripted_) return answers_.lowVersion;
    CLowVerHintDlg dialog(context_);
    const INT_PTR r = dialog.show();
    // A prompt that cannot be shown counts as declined.
    return r < 0 ? IDCANCEL : static_cast<int>(r);
}

int UpdateUI::ShowRetryDialog()
{
    record(L"ShowRetryDialog");
    if (scripted_) return answers_.retry;
    CRetryDlg dialog(context_);
    const INT_PTR r = dialog.show();
    // Without a window nobody can answer; going on (the controller then closes the product)
    // is what the prompt's other answer would do, and asking again would never end.
    return r < 0 ? 1 : static_cast<int>(r);
}

} // namespace quelo
