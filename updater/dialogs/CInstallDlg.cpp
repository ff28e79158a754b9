/*
 * Drives one modal window by messages: show() resets the countdown and enters the loop of
 * DialogBase, onMessage() hands each message to its step, and endDialog(IDOK) leaves the loop. The
 * result and the note are also kept in the object, where other threads may record them, so
 * onInit() can show a note and replay a result that came before the window. Only a success starts
 * the timer, after which onTick() and updateCountdownButton() carry the window to its end.
 */
#include "CInstallDlg.h"
#include "DialogResources.h"
#include <commctrl.h>

namespace quelo {

void CInstallDlg::recordNote(const std::wstring& note)
{
    std::lock_guard<std::mutex> lock(noteLock_);
    note_ = note;
}

std::wstring CInstallDlg::note() const
{
    std::lock_guard<std::mutex> lock(noteLock_);
    return note_;
}

INT_PTR CInstallDlg::show()
{
    countdown_ = 0;
    counting_ = false;
    return runModal(context_.instance, IDD_QUELO_INSTALL);
}

bool CInstallDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case WM_INITDIALOG:
        onInit();
        result = TRUE;
        return true;
    case kInstallProgress:
        if (lParam != 0) {
            // Widened before the multiplication, because done * 100 can pass the range of an int:
            // 30,000,000 of 60,000,000 still gives 50.
            const long long percent = static_cast<long long>(wParam) * 100 / static_cast<long long>(lParam);
            setItemText(IDC_QUELO_INSTALL_STATUS, formatText(text(IDS_QUELO_INSTALLING), static_cast<int>(percent)));
            ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETRANGE32, 0, lParam);
            ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETPOS, wParam, 0);
        }
        return true;
    case kInstallResult:
        onResult(wParam != 0);
        return true;
    case kNoteChanged:
        // The message carries no text. The note is read under its lock when the message is
        // handled, so the newest one is shown.
        noteEdit_.setText(note());
        return true;
    case kBringToFront:
        ::SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::SetWindowPos(hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return true;
    case LinkStatic::kLinkClicked:
        if (lParam == IDC_QUELO_INSTALL_LINK && context_.openWebSite) context_.openWebSite();
        return true;
    case WM_TIMER:
        if (wParam == kCountdownTimer) onTick();
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            if (::IsWindowEnabled(item(IDOK))) {
                ::KillTimer(hwnd(), kCountdownTimer);
                endDialog(IDOK);
            }
            return true;
        }
        // Escape's IDCANCEL (and any other command) is not an answer here.
        return LOWORD(wParam) == IDCANCEL;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off before the
        // comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            result = 0;
            return true;
        }
        return false;
    case WM_CLOSE:
        // Answering here keeps the default dialog handling from turning WM_CLOSE into an IDCANCEL
        // command.
        return true;
    case WM_DESTROY:
        ::KillTimer(hwnd(), kCountdownTimer);
        status_.detach();
        link_.detach();
        noteEdit_.detach();
        return false;
    default:
        return false;
    }
}

void CInstallDlg::onInit()
{
    link_.attach(item(IDC_QUELO_INSTALL_LINK));
    setWindowIcons(context_.largeIcon, context_.smallIcon);
    noteEdit_.attach(item(IDC_QUELO_INSTALL_NOTE));
    noteEdit_.setText(note());
    setIconItem(IDC_QUELO_ICON, IDI_QUELO_PROGRAM, 96);
    status_.attach(item(IDC_QUELO_INSTALL_STATUS));
    status_.setFont(text(IDS_QUELO_FONT_FACE), 9);
    // Posted, not called, so the result is handled by the message loop after the rest of the
    // setup.
    if (pendingSet_) post(kInstallResult, pendingOk_ ? 1 : 0);
    disableCloseItem();
}

// Once the countdown runs, later results are dropped, failures included; a second success would
// otherwise put the count back to 5. A failure starts no timer, so that window waits for the user.
void CInstallDlg::onResult(bool ok)
{
    if (counting_) return; // the pending result and the posted one may both arrive
    if (ok) {
        // With FALSE, PBM_GETRANGE returns the upper limit, so the bar fills whatever total the
        // progress messages set.
        const int upper = static_cast<int>(::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_GETRANGE, FALSE, 0));
        ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(upper), 0);
        status_.setColor(::GetSysColor(COLOR_WINDOWTEXT));
        setItemText(IDC_QUELO_INSTALL_STATUS, text(IDS_QUELO_INSTALLED));
        countdown_ = kCountdownStart;
        counting_ = true;
        ::SetTimer(hwnd(), kCountdownTimer, context_.timings.countdownTickMs, nullptr);
        ::EnableWindow(item(IDOK), TRUE);
        ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDOK)), TRUE);
        updateCountdownButton();
    } else {
        status_.setColor(ColorStatic::kFailureColor);
        setItemText(IDC_QUELO_INSTALL_STATUS, text(IDS_QUELO_INSTALL_FAILED));
        setItemText(IDOK, text(IDS_QUELO_OK));
        ::EnableWindow(item(IDOK), TRUE);
        ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDOK)), TRUE);
    }
}

// From a start of 5 the button shows 5, 4, 3, 2 and 1, and the fifth tick ends the dialog, so 0 is
// never shown.
void CInstallDlg::onTick()
{
    if (countdown_ <= 1) {
        ::KillTimer(hwnd(), kCountdownTimer);
        countdown_ = 0;
        endDialog(IDOK);
        return;
    }
    --countdown_;
    updateCountdownButton();
}

void CInstallDlg::updateCountdownButton()
{
    const std::wstring label = text(IDS_QUELO_START_PRODUCT) + L"(" + std::to_wstring(countdown_) + L")";
    setItemText(IDOK, label);
}

} // namespace quelo
