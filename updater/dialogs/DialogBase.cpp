#include "DialogBase.h"
#include "updater/dialogs/DialogDpi.h"
#include "NoteEdit.h"
#include <cwchar>
#include <vector>

namespace quelo {

std::wstring loadText(HINSTANCE instance, int stringId)
{
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadString gives a pointer into the resource itself.
    const int n = ::LoadStringW(instance, static_cast<UINT>(stringId), reinterpret_cast<LPWSTR>(&text), 0);
    // The resource text need not end in a terminator, so the returned length bounds the copy. A
    // missing string gives an empty one.
    return (n > 0 && text) ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

// The format must take exactly one int. The 32 spare places are ample for a plain %d, which needs
// at most 11 characters: "%d%%" with 45 gives "45%". A failed conversion gives an empty string.
std::wstring formatText(const std::wstring& format, int value)
{
    std::vector<wchar_t> buffer(format.size() + 32);
    const int n = std::swprintf(buffer.data(), buffer.size(), format.c_str(), value);
    return n < 0 ? std::wstring() : std::wstring(buffer.data(), static_cast<size_t>(n));
}

DialogBase::~DialogBase()
{
    destroy();
}

bool DialogBase::create(HINSTANCE instance, int templateId, HWND owner)
{
    destroy();
    instance_ = instance;
    // Reset before the window is made, because WM_INITDIALOG is handled inside CreateDialogParamW
    // and its handler may already end the dialog. hwnd_ is set there too, so a failed creation has
    // to clear it again.
    ended_ = false;
    result_ = 0;
    HWND hwnd =
        ::CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), owner, dialogProc, reinterpret_cast<LPARAM>(this));
    if (!hwnd) {
        hwnd_.store(nullptr);
        return false;
    }
    return true;
}

void DialogBase::destroy()
{
    if (HWND hwnd = hwnd_.exchange(nullptr)) ::DestroyWindow(hwnd);
    for (ScopedIcon& icon : ownIcons_) icon.reset();
}

bool DialogBase::createModeless(HINSTANCE instance, int templateId, HWND owner)
{
    return create(instance, templateId, owner);
}

INT_PTR DialogBase::runModal(HINSTANCE instance, int templateId, HWND owner)
{
    if (!create(instance, templateId, owner)) return -1;
    if (!ended_ && !::IsWindowVisible(hwnd())) ::ShowWindow(hwnd(), SW_SHOW);
    // An owner that was already disabled stays so afterwards; enabling it here would unlock it
    // under another dialog that still needs it blocked.
    const bool ownerEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerEnabled) ::EnableWindow(owner, FALSE);
    const INT_PTR result = runUntilEnded();
    if (ownerEnabled) ::EnableWindow(owner, TRUE);
    return result;
}

INT_PTR DialogBase::runUntilEnded()
{
    if (!hwnd()) return -1;
    MSG msg;
    while (!ended_) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // A quit request belongs to the thread's outer loop: pass it on and stop here.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            if (!ended_) result_ = IDCANCEL;
            break;
        }
        HWND dialog = hwnd();
        // Dropped before IsDialogMessageW, which would turn Enter into the default button's
        // command and Escape into IDCANCEL. Keys for other windows of the thread pass through.
        if (swallowsEnterAndEscape() && dialog && msg.message == WM_KEYDOWN &&
            (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) && (msg.hwnd == dialog || ::IsChild(dialog, msg.hwnd)))
            continue;
        if (dialog && ::IsDialogMessageW(dialog, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    const INT_PTR result = result_;
    destroy();
    return result;
}

// False means that no message was queued; a value recorded in the object can then still be read
// when a window is created.
bool DialogBase::post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    HWND hwnd = hwnd_.load();
    return hwnd && ::PostMessageW(hwnd, message, wParam, lParam);
}

// The first call decides the result. The window is destroyed later by runUntilEnded(), so a
// handler can still use its controls after this call.
void DialogBase::endDialog(INT_PTR result)
{
    if (ended_) return;
    ended_ = true;
    result_ = result;
    // Wake the loop so it sees the end even when no other message comes.
    ::PostMessageW(hwnd(), WM_NULL, 0, 0);
}

std::wstring DialogBase::text(int stringId) const
{
    return loadText(instance_, stringId);
}

void DialogBase::moveItem(int id, int x, int y) const
{
    ::SetWindowPos(item(id), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int DialogBase::dpi() const
{
    return dialogDpi(hwnd());
}

int DialogBase::scaled(int pixels) const
{
    return scaleForDpi(pixels, dpi());
}

void DialogBase::setIconItem(int id, int iconId, int size)
{
    size = scaled(size);
    ScopedIcon icon(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, 0)));
    if (!icon) return;
    HICON old = reinterpret_cast<HICON>(
        ::SendDlgItemMessageW(hwnd(), id, STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0));
    (void)old; // icons from the template are shared resources and need no release
    for (ScopedIcon& slot : ownIcons_) {
        if (!slot) {
            slot = std::move(icon);
            return;
        }
    }
    // More icons than slots: a programming error, but never a leak (the owner destroys it).
}

// These icons remain the caller's; they take no slot in ownIcons_, so destroy() does not free
// them.
void DialogBase::setWindowIcons(HICON large, HICON small) const
{
    if (large) ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    if (small) ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void DialogBase::disableCloseItem() const
{
    if (HMENU menu = ::GetSystemMenu(hwnd(), FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

INT_PTR CALLBACK DialogBase::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogBase* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<DialogBase*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // Known before the dialog reads its recorded state, so that a worker that records a
        // value after that read also posts it.
        self->hwnd_.store(hwnd);
    } else {
        self = reinterpret_cast<DialogBase*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when the window holds no object yet.
    if (!self) return FALSE;
    if (message == WM_CTLCOLORSTATIC) {
        // A read-only edit control also asks for its colours with WM_CTLCOLORSTATIC. Without a
        // brush from NoteEdit the message goes on to onMessage().
        if (HBRUSH brush = NoteEdit::backgroundFor(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)))
            return reinterpret_cast<INT_PTR>(brush);
    }
    INT_PTR result = FALSE;
    if (self->onMessage(message, wParam, lParam, result)) {
        // A dialog procedure normally returns TRUE for "handled" and leaves the real result in
        // DWLP_MSGRESULT. For WM_INITDIALOG and the two colour messages the returned value is
        // itself the result.
        if (message != WM_INITDIALOG && message != WM_CTLCOLORSTATIC && message != WM_CTLCOLORBTN)
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return message == WM_INITDIALOG || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN ? result : TRUE;
    }
    return FALSE;
}

} // namespace quelo
