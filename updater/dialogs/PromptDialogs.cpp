/*
 * Handles the messages of three prompts and reduces each to a small integer answer. The retry and
 * low-version prompts end with the ID of the button. The reminder runs either modally or as a
 * corner notice, but both ways share one initialisation, one pair of answer handlers and a timer
 * that watches the product process. Its answer is kept in a member before the loop is ended, and
 * is read from there once the loop has returned.
 */
#include "PromptDialogs.h"
#include "updater/dialogs/DialogDpi.h"
#include "DialogResources.h"
#include "updater/base/FullScreen.h"
#include "updater/base/UpdateLog.h"

namespace quelo {

// --- CRetryDlg ---------------------------------------------------------------------------

bool CRetryDlg::onMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    switch (message) {
    case WM_INITDIALOG:
        setWindowIcons(context_.largeIcon, context_.smallIcon);
        disableCloseItem();
        result = TRUE;
        return true;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Only a click on one of the two buttons answers (not the IDCANCEL of closing).
        if ((id == IDOK || id == IDCANCEL) && HIWORD(wParam) == BN_CLICKED && ::IsWindowVisible(item(id)))
            endDialog(id);
        return true;
    }
    case WM_SYSCOMMAND:
        // The low four bits of wParam are used by the system and must be masked off: 0xF063 also
        // means SC_CLOSE (0xF060).
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            result = 0;
            return true;
        }
        return false;
    // Handled without ending the dialog, so a close request leaves it open.
    case WM_CLOSE:
        return true;
    default:
        return false;
    }
}

// --- CLowVerHintDlg ----------------------------------------------------------------------

bool CLowVerHintDlg::onMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    switch (message) {
    case WM_INITDIALOG:
        setWindowIcons(context_.largeIcon, context_.smallIcon);
        setIconItem(IDC_QUELO_LOWVER_ICON, IDI_QUELO_PROGRAM, 48);
        setItemText(IDC_QUELO_LOWVER_TEXT, text(IDS_QUELO_LOWVER_TEXT));
        result = TRUE;
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // The button's ID becomes the return value of show().
            endDialog(LOWORD(wParam));
            return true;
        }
        return false;
    default:
        return false;
    }
}

// --- CVersionRemindDlg -------------------------------------------------------------------

int CVersionRemindDlg::show()
{
    // Resets what an earlier call left behind. If the window cannot be created, result() stays at
    // kShown although show() returns kLater.
    result_ = kShown;
    optionChecked_ = false;
    if (options_.noticeMode) return showNotice();
    const INT_PTR r = runModal(context_.instance, IDD_QUELO_REMIND);
    if (r < 0) return kLater;
    // Whatever is not an explicit update counts as later, so callers see just two answers.
    return result_ == kUpdateNow ? kUpdateNow : kLater;
}

int CVersionRemindDlg::showNotice()
{
    // The texts, icons and button sizes are set during this call, by WM_INITDIALOG, so the window
    // is complete before it is placed and shown.
    if (!createModeless(context_.instance, IDD_QUELO_REMIND)) return kLater;
    // The work area leaves out the taskbar. If it ends at 1920 by 1040, a notice of 400 by 200 is
    // placed at 1520, 840.
    RECT area{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        area = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    RECT rc;
    ::GetWindowRect(hwnd(), &rc);
    ::SetWindowPos(hwnd(), nullptr, area.right - (rc.right - rc.left), area.bottom - (rc.bottom - rc.top), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    addNoActivate();
    // Decides how the notice appears: over a full-screen program it is shown without activation,
    // otherwise it is brought to the foreground.
    const bool fullScreen = fullScreen_ ? fullScreen_() : IsFullScreenAppRunning();
    if (fullScreen) {
        WriteLog(L"It is playing game.");
        ::ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
    } else {
        ::ShowWindow(hwnd(), SW_SHOW);
        ::SetForegroundWindow(hwnd());
    }
    runUntilEnded();
    return result_ == kUpdateNow ? kUpdateNow : kLater;
}

void CVersionRemindDlg::addNoActivate() const
{
    ::SetWindowLongPtrW(hwnd(), GWL_EXSTYLE, ::GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) | WS_EX_NOACTIVATE);
}

bool CVersionRemindDlg::onMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result)
{
    switch (message) {
    case WM_INITDIALOG:
        onInit();
        result = TRUE;
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            onOk();
        else if (LOWORD(wParam) == IDCANCEL)
            onCancel();
        else
            return false;
        return true;
    case WM_TIMER:
        // A wait of zero only polls, so the dialog stays responsive. An ended product counts as
        // Cancel, and the check box is read then too.
        if (wParam == kProductTimer && product_ && ::WaitForSingleObject(product_.get(), 0) == WAIT_OBJECT_0) {
            ::KillTimer(hwnd(), kProductTimer);
            onCancel();
        }
        return true;
    case WM_DESTROY:
        ::KillTimer(hwnd(), kProductTimer);
        product_.reset();
        // Cleans up but reports the message as not handled.
        return false;
    default:
        return false;
    }
}

void CVersionRemindDlg::onInit()
{
    setItemText(IDC_QUELO_REMIND_TEXT, text(IDS_QUELO_REMIND_PREFIX) + options_.text);
    if (options_.closeHint) {
        setIconItem(IDC_QUELO_HINT_ICON, IDI_QUELO_CLOSE_HINT, 16);
        fitTextLeftwards(item(IDC_QUELO_CLOSE_HINT), item(IDC_QUELO_HINT_ICON));
        showItem(IDC_QUELO_HINT_ICON, true);
        showItem(IDC_QUELO_CLOSE_HINT, true);
    } else {
        // Without the hint line, the text and the question move down a little. Their screen
        // rectangles are first converted to the dialog's client coordinates, which moving a child
        // needs.
        for (int id : {IDC_QUELO_REMIND_TEXT, IDC_QUELO_REMIND_QUESTION}) {
            RECT rc;
            ::GetWindowRect(item(id), &rc);
            ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&rc), 2);
            moveItem(id, rc.left, rc.top + scaled(5));
        }
    }
    setIconItem(IDC_QUELO_ICON, IDI_QUELO_PROGRAM, 64);
    setWindowIcons(context_.largeIcon, context_.smallIcon);
    showItem(IDC_QUELO_REMIND_OPTION, options_.showOption);

    // The OK button grows to the left to hold its longer text.
    setItemText(IDOK, text(options_.closeHint ? IDS_QUELO_QUIT_AND_UPDATE : IDS_QUELO_UPDATE_NOW));
    // At 96 dots per inch with the close hint, a button at 300 with a width of 75 goes to 200 with
    // a width of 175; its right edge stays at 375.
    const int grow = scaled(options_.closeHint ? 100 : 75);
    RECT ok;
    ::GetWindowRect(item(IDOK), &ok);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&ok), 2);
    ::SetWindowPos(item(IDOK), nullptr, ok.left - grow, ok.top, ok.right - ok.left + grow, ok.bottom - ok.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);

    if (!options_.noticeMode) {
        // The template has no centring of its own, because the notice places itself.
        RECT rc, area;
        ::GetWindowRect(hwnd(), &rc);
        // Centres in the work area: a dialog 400 wide in an area 1920 wide starts 760 from its
        // left edge. The whole screen is used when the work area cannot be read.
        if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
            area = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        ::SetWindowPos(hwnd(), nullptr, area.left + ((area.right - area.left) - (rc.right - rc.left)) / 2,
                       area.top + ((area.bottom - area.top) - (rc.bottom - rc.top)) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        addNoActivate();
    }
    // The dialog owns the handle until WM_DESTROY. With no callback or a null handle no timer is
    // started, and only the user can answer.
    if (context_.openProduct) product_.reset(context_.openProduct());
    if (product_) ::SetTimer(hwnd(), kProductTimer, context_.timings.productPollMs, nullptr);
}

void CVersionRemindDlg::onOk()
{
    // The first answer stands: a click or timer message that arrives after the end cannot replace
    // it.
    if (ended()) return;
    result_ = kUpdateNow;
    endDialog(kUpdateNow);
}

void CVersionRemindDlg::onCancel()
{
    if (ended()) return;
    HWND option = item(IDC_QUELO_REMIND_OPTION);
    // Read while the window still exists. A hidden box counts as unchecked, and choosing to update
    // never reads it, so it stays false there.
    optionChecked_ = ::IsWindowVisible(option) && ::SendMessageW(option, BM_GETCHECK, 0, 0) == BST_CHECKED;
    result_ = kLater;
    endDialog(kLater);
}

} // namespace quelo
