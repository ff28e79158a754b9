#include "CUpdateDlg.h"
#include "updater/dialogs/DialogDpi.h"
#include "DialogResources.h"
#include "updater/base/CoreOperations.h"
#include <commctrl.h>

namespace quelo {

namespace {
constexpr int kFontPoints = 9;
}

// The note is stored before newVersionPending_ is raised, so a window that sees the flag also
// finds the text. Either answer wipes an earlier failure, which onInit() would otherwise show.
void CUpdateDlg::recordCheckResult(bool hasNew, const std::wstring& note)
{
    if (hasNew) {
        recordNote(note.empty() ? loadText(context_.instance, IDS_QUELO_NO_NOTE) : note);
        newVersionPending_ = true;
    } else {
        noNewVersionPending_ = true;
    }
    errorCode_ = 0;
    checkFailed_ = false;
}

void CUpdateDlg::recordCheckFailed()
{
    // The failure has no code of its own; it is kept as a flag so that a window opened after
    // it still shows it.
    errorCode_ = 0;
    checkFailed_ = true;
}

void CUpdateDlg::recordDownloadResult(bool ok, unsigned int code)
{
    // onOk() reads this flag too: once a download is over, OK ends the dialog and starts no other.
    downloadEnded_ = true;
    downloadOk_ = ok;
    if (!ok) errorCode_ = code;
}

void CUpdateDlg::recordNote(const std::wstring& note)
{
    std::lock_guard<std::mutex> lock(noteLock_);
    note_ = note;
}

std::wstring CUpdateDlg::note() const
{
    std::lock_guard<std::mutex> lock(noteLock_);
    return note_;
}

// Resets only what belongs to the window; recorded results, progress and the note stay, because
// onInit() replays them. The fields must be set before runModal(), which creates the window and so
// runs onInit() at once.
INT_PTR CUpdateDlg::show(bool checkMode, bool downloadView)
{
    checkMode_ = checkMode;
    downloadView_ = downloadView;
    keepOpen_ = true;
    finished_ = false;
    statusNarrowed_ = false;
    state_ = State::None;
    return runModal(context_.instance, IDD_QUELO_UPDATE);
}

bool CUpdateDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (message) {
    case WM_INITDIALOG:
        onInit();
        result = TRUE;
        return true;
    case kCheckProgress:
        if (checkMode_ && !finished_) applyProgress(static_cast<int>(wParam), static_cast<int>(lParam));
        return true;
    case kDownloadProgress:
        if (!finished_ && lParam != 0) {
            applyProgress(static_cast<int>(wParam), static_cast<int>(lParam));
            const long long percent = static_cast<long long>(wParam) * 100 / static_cast<long long>(lParam);
            setStatus(formatText(text(IDS_QUELO_DOWNLOADING), static_cast<int>(percent)), false);
        }
        return true;
    case kDownloadFailed:
        enterDownloadFailed(static_cast<unsigned int>(wParam));
        return true;
    case kDownloadFinished:
        enterDownloadFinished();
        return true;
    case kCheckFailed:
        enterCheckFailed();
        return true;
    case kCheckResult:
        if (wParam == 0)
            enterLatest();
        else if (checkMode_ && state_ == State::Checking)
            enterNewVersion();
        return true;
    case kNoteChanged:
        noteEdit_.setText(note());
        return true;
    case LinkStatic::kLinkClicked:
        if (lParam == IDC_QUELO_LINK && context_.openWebSite) context_.openWebSite();
        return true;
    case WM_TIMER:
        if (wParam == kProductTimer) onProductTimer();
        return true;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            onOk();
        else if (LOWORD(wParam) == IDCANCEL)
            onCancel();
        else
            return false;
        return true;
    case WM_CLOSE:
        onCancel();
        return true;
    case WM_DESTROY:
        ::KillTimer(hwnd(), kProductTimer);
        product_.reset();
        title_.detach();
        status_.detach();
        latest_.detach();
        link_.detach();
        noteEdit_.detach();
        return false;
    default:
        return false;
    }
}

void CUpdateDlg::onInit()
{
    setWindowIcons(context_.largeIcon, context_.smallIcon);
    link_.attach(item(IDC_QUELO_LINK));
    setIconItem(IDC_QUELO_ICON, IDI_QUELO_PROGRAM, 96);
    setIconItem(IDC_QUELO_HINT_ICON, IDI_QUELO_CLOSE_HINT, 16);
    const std::wstring face = text(IDS_QUELO_FONT_FACE);
    title_.attach(item(IDC_QUELO_TITLE));
    title_.setFont(face, kFontPoints);
    status_.attach(item(IDC_QUELO_STATUS));
    status_.setFont(face, kFontPoints);
    latest_.attach(item(IDC_QUELO_LATEST));
    latest_.setFont(face, kFontPoints);
    noteEdit_.attach(item(IDC_QUELO_NOTE));
    noteEdit_.setText(note());

    // The state the dialog serves, then a failure recorded before the window existed.
    if (checkMode_)
        enterChecking();
    else if (downloadView_)
        enterDownloading(false);
    else
        enterNewVersion();
    if (checkFailed_)
        enterCheckFailed();
    else if (!checkMode_ && errorCode_ != 0)
        enterDownloadFailed(errorCode_);
    applyProgress(position_, total_);

    if (noNewVersionPending_)
        post(kCheckResult, 0);
    else if (newVersionPending_ && checkMode_)
        post(kCheckResult, 1);
    if (downloadEnded_ && downloadOk_) post(kDownloadFinished);

    if (context_.openProduct) product_.reset(context_.openProduct());
    if (product_) ::SetTimer(hwnd(), kProductTimer, context_.timings.productPollMs, nullptr);
}

void CUpdateDlg::applyProgress(int position, int total)
{
    if (total == 0) return;
    ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETRANGE32, 0, total);
    ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CUpdateDlg::setStatus(const std::wstring& value, bool failure)
{
    status_.setColor(failure ? ColorStatic::kFailureColor : ::GetSysColor(COLOR_WINDOWTEXT));
    setItemText(IDC_QUELO_STATUS, value);
}

// A textId of 0 keeps the present caption. Visible and enabled are set apart because onOk()
// demands both: after OK the button stays in view but disabled, so a second Enter starts nothing.
void CUpdateDlg::showOkButton(bool show, bool enabled, int textId)
{
    if (textId) setItemText(IDOK, text(textId));
    ::EnableWindow(item(IDOK), enabled ? TRUE : FALSE);
    showItem(IDOK, show);
}

void CUpdateDlg::enterChecking()
{
    state_ = State::Checking;
    setStatus(text(IDS_QUELO_CHECKING), false);
    setItemText(IDC_QUELO_TITLE, text(IDS_QUELO_WELCOME));
    moveItem(IDC_QUELO_TITLE, scaled(140), scaled(40));
    title_.setBold(true);
    setItemText(IDC_QUELO_MESSAGE, text(IDS_QUELO_CHECKING_MESSAGE));
    showItem(IDC_QUELO_MESSAGE, true);
    showItem(IDC_QUELO_NOTE, false);
    ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETPOS, 0, 0);
}

void CUpdateDlg::enterNewVersion()
{
    state_ = State::NewVersion;
    setItemText(IDC_QUELO_TITLE, text(IDS_QUELO_NEW_VERSION_TITLE));
    moveItem(IDC_QUELO_TITLE, scaled(140), scaled(28));
    title_.setBold(false);
    setStatus(text(IDS_QUELO_CHECKED), false);
    if (!statusNarrowed_) {
        RECT rc;
        ::GetWindowRect(item(IDC_QUELO_STATUS), &rc);
        ::SetWindowPos(item(IDC_QUELO_STATUS), nullptr, 0, 0, rc.right - rc.left - scaled(kTitleShift), rc.bottom - rc.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        statusNarrowed_ = true;
    }
    if (!hintFitted_) {
        // Its font may outgrow the template's box (dialog units follow the font's average width).
        fitTextLeftwards(item(IDC_QUELO_CLOSE_HINT), item(IDC_QUELO_HINT_ICON));
        hintFitted_ = true;
    }
    showItem(IDC_QUELO_HINT_ICON, true);
    showItem(IDC_QUELO_CLOSE_HINT, true);
    showItem(IDC_QUELO_MESSAGE, false);
    noteEdit_.setText(note());
    showItem(IDC_QUELO_NOTE, true);
    showOkButton(true, true, IDS_QUELO_UPDATE);
    showItem(IDCANCEL, true);
}

void CUpdateDlg::enterDownloading(bool afterOk)
{
    state_ = State::Downloading;
    setItemText(IDC_QUELO_TITLE, text(IDS_QUELO_UPDATING_TITLE));
    setStatus(formatText(text(IDS_QUELO_DOWNLOADING), 0), false);
    showItem(IDC_QUELO_MESSAGE, false);
    showItem(IDC_QUELO_NOTE, true);
    if (afterOk)
        showOkButton(true, false);
    else
        showOkButton(false, false);
}

// The OK button is hidden and IDCANCEL takes over its label. With finished_ set, onCancel() asks
// no question, and with keepOpen_ false the product's exit closes the window as well.
void CUpdateDlg::enterDownloadFailed(unsigned int code)
{
    state_ = State::DownloadFailed;
    finished_ = true;
    keepOpen_ = false;
    // Code 200 selects the network text and every other code the busy text.
    setStatus(text(code == 200 ? IDS_QUELO_DOWNLOAD_FAILED_NETWORK : IDS_QUELO_DOWNLOAD_FAILED_BUSY), true);
    showOkButton(false, false);
    setItemText(IDCANCEL, text(IDS_QUELO_OK));
}

// The finish may be both replayed by onInit() and posted, so a repeat returns at once. Clearing
// WS_SYSMENU takes effect on screen only when SWP_FRAMECHANGED makes Windows work out the frame
// again.
void CUpdateDlg::enterDownloadFinished()
{
    if (state_ == State::DownloadFinished) return;
    state_ = State::DownloadFinished;
    finished_ = true;
    // No close button any more: the dialog ends by itself.
    ::SetWindowLongPtrW(hwnd(), GWL_STYLE, ::GetWindowLongPtrW(hwnd(), GWL_STYLE) & ~static_cast<LONG_PTR>(WS_SYSMENU));
    ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    const int upper = static_cast<int>(::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_GETRANGE, FALSE, 0));
    ::SendDlgItemMessageW(hwnd(), IDC_QUELO_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(upper), 0);
    setStatus(text(IDS_QUELO_DOWNLOADED), false);
    endDialog(IDOK);
}

void CUpdateDlg::enterCheckFailed()
{
    state_ = State::CheckFailed;
    finished_ = true;
    keepOpen_ = false;
    setStatus(text(IDS_QUELO_CHECK_FAILED), true);
    showOkButton(false, false);
    setItemText(IDCANCEL, text(IDS_QUELO_OK));
}

// Leaves keepOpen_ as it was, unlike the two failure views: in a fresh window it is true, so the
// product's exit does not take this answer off the screen.
void CUpdateDlg::enterLatest()
{
    state_ = State::Latest;
    finished_ = true;
    showItem(IDC_QUELO_MESSAGE, false);
    showItem(IDC_QUELO_TITLE, false);
    showItem(IDC_QUELO_NOTE, false);
    showItem(IDC_QUELO_PROGRESS, false);
    latest_.setBold(true);
    showItem(IDC_QUELO_LATEST, true);
    showOkButton(false, false);
    setItemText(IDCANCEL, text(IDS_QUELO_OK));
    ::EnableWindow(item(IDCANCEL), TRUE);
    showItem(IDC_QUELO_STATUS, false);
}

void CUpdateDlg::onOk()
{
    // Enter reaches here too: OK counts only while its button is shown and enabled.
    HWND ok = item(IDOK);
    if (!::IsWindowVisible(ok) || !::IsWindowEnabled(ok)) return;
    keepOpen_ = true;
    // With the download over, or no core to run one, there is nothing to start, and IDOK goes
    // straight to the caller of show().
    if (downloadEnded_ || !core_) {
        endDialog(IDOK);
        return;
    }
    // Cleared before the download starts: from here on check steps are ignored and onCancel() asks
    // before it quits.
    checkMode_ = false;
    enterDownloading(true);
    core_->StartDownload();
}

void CUpdateDlg::onCancel()
{
    if (ended()) return;
    if (checkMode_) {
        endDialog(IDCANCEL);
        return;
    }
    if (!finished_) {
        // The download is paused while the question is open and resumed on either answer, so no
        // pause is left behind. The message box runs a message loop of its own, so posted messages
        // still reach this dialog and kDownloadFinished can end it meanwhile.
        if (core_) core_->PauseDownload();
        const int answer = ::MessageBoxW(hwnd(), text(IDS_QUELO_QUIT_QUESTION).c_str(),
                                         text(IDS_QUELO_PROMPT_CAPTION).c_str(), MB_ICONQUESTION | MB_YESNO);
        if (core_) core_->ResumeDownload();
        if (answer != IDYES) return;
        // The download may have ended while the question was shown.
        if (ended()) return;
    }
    if (core_) core_->CancelDownload();
    endDialog(IDCANCEL);
}

void CUpdateDlg::onProductTimer()
{
    if (keepOpen_ || !product_) return;
    if (::WaitForSingleObject(product_.get(), 0) != WAIT_OBJECT_0) return;
    ::KillTimer(hwnd(), kProductTimer);
    onCancel();
}

} // namespace quelo
