// Shows one state of one of the updater's dialogs and ends after a few seconds, so that a
// script can take its picture:  dialog_gallery.exe <state> [seconds]
// States: checking, new-version, downloading, download-failed-200, download-failed-203,
// check-failed, latest, quit-question, install-progress, install-done, install-failed, retry,
// low-version, reminder, reminder-close-hint, reminder-option, reminder-notice.
#include "updater/base/CoreOperations.h"
#include "updater/dialogs/UpdateUI.h"
#include <windows.h>
#include <shellapi.h>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>

using namespace quelo;

namespace {

// A core that accepts every command and does nothing, so buttons pressed in a pictured dialog
// start no work.
class QuietCore : public CoreOperations {
public:
    bool StartDownload() override { return true; }
    void CancelCheck() override {}
    void StopInstall() override {}
    void CancelDownload() override {}
    void PauseDownload() override {}
    void ResumeDownload() override {}
    void UserChoiceReport(int) override {}
    unsigned int updateState() const override { return USt_Downloading; }
};

const wchar_t* kNote =
    L"Quelo 5.1 新版本特性：\r\n1. 全新的频道界面\r\n2. 语音更清晰、延迟更低\r\n3. 修复了若干已知问题";

// Runs `step` once a window of `ui`'s update or install dialog exists.
void whenShown(std::function<HWND()> window, std::function<void(HWND)> step)
{
    // Polls up to 500 times, 10 ms apart, so about 5 seconds; without a window the step is
    // skipped. The step runs on this thread, as a worker's notification would, while the main
    // thread is inside the modal dialog.
    std::thread([window, step] {
        HWND hwnd = nullptr;
        for (int i = 0; i < 500 && !(hwnd = window()); ++i) ::Sleep(10);
        if (hwnd) step(hwnd);
    }).detach();
}

} // namespace

// Returns 2 when an icon is missing and 1 for an unknown state; otherwise the timer thread ends
// the process with 0.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const std::wstring state = argc > 1 ? argv[1] : L"checking";
    const DWORD seconds = argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 6;
    // Started before any dialog, because the modal calls block this thread. A seconds argument
    // that is no number reads as 0 and ends the process at once.
    std::thread([seconds] {
        ::Sleep(seconds * 1000);
        ::ExitProcess(0);
    }).detach();

    QuietCore core;
    UpdateUI ui(instance);
    if (!ui.LoadIcons()) return 2;
    ui.SetCore(&core);
    ui.setProductOpener([] { return HANDLE(nullptr); });
    ui.setWebSiteOpener([] {});
    DialogTimings timings;
    // Ten minutes between ticks keeps a countdown from changing the picture or closing the dialog
    // during a normal run.
    timings.countdownTickMs = 600000;
    ui.setTimings(timings);
    auto update = [&] { return ui.updateDialogWindow(); };
    auto install = [&] { return ui.installDialogWindow(); };

    if (state == L"checking") {
        whenShown(update, [&](HWND) { ui.OnCheckProgress(2, 10); });
        ui.ShowCheckDialog();
    } else if (state == L"new-version") {
        // Given before the window exists, so the dialog has to open from the stored result rather
        // than from a message.
        ui.OnCheckResult(true, kNote);
        ui.ShowCheckDialog();
    } else if (state == L"downloading" || state.rfind(L"download-failed-", 0) == 0 || state == L"quit-question") {
        // No install dialog is open, so this note goes to the update dialog.
        ui.SetNote(kNote);
        whenShown(update, [&, state](HWND hwnd) {
            ui.OnDownloadProgress(42, 100);
            if (state == L"download-failed-200") ui.OnDownloadResult(false, 200);
            if (state == L"download-failed-203") ui.OnDownloadResult(false, 203);
            // Posted, not sent: the question opens on the dialog's thread and this one does not
            // wait for its answer.
            if (state == L"quit-question") ::PostMessageW(::GetDlgItem(hwnd, IDCANCEL), BM_CLICK, 0, 0);
        });
        ui.ShowDownloadDialog();
    } else if (state == L"check-failed") {
        ui.OnCheckFailed(L"[UE_Check4Update]");
        ui.ShowCheckDialog();
    } else if (state == L"latest") {
        ui.OnCheckResult(false);
        ui.ShowCheckDialog();
    } else if (state.rfind(L"install-", 0) == 0) {
        // The note waits for the window here because SetNote() picks the install dialog only while
        // that is shown. A state such as install-progress matches neither result below and stays
        // at 3 of 5.
        whenShown(install, [&, state](HWND) {
            ui.SetNote(kNote);
            ui.OnInstallProgress(3, 5);
            if (state == L"install-done") ui.OnInstallResult(true, 901);
            if (state == L"install-failed") ui.OnInstallResult(false, 305);
        });
        ui.ShowInstallDialog();
    } else if (state == L"retry") {
        ui.ShowRetryDialog();
    } else if (state == L"low-version") {
        ui.ShowLowVersionHint();
    } else if (state.rfind(L"reminder", 0) == 0) {
        // Only a value of 1 makes the reminder show its check box.
        int option = state == L"reminder-option" ? 1 : 0;
        ui.ShowVersionReminder(L"5.1.0", option, state == L"reminder-notice", state == L"reminder-close-hint");
    } else {
        return 1;
    }
    // A dialog answered before the time is up: keep the picture's window count stable.
    ::Sleep(INFINITE);
    return 0;
}
