// The base of the updater's dialogs: creates a dialog from its template, runs it modally in a
// message loop of its own (so that a dialog can keep Enter and Escape away from the dialog
// manager) or as a modeless window, and routes its messages to one virtual handler.
#pragma once
#include "common/Handle.h"
#include <windows.h>
#include <atomic>
#include <string>

namespace quelo {

class DialogBase {
public:
    DialogBase() = default;
    virtual ~DialogBase();
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;

    // Creates the dialog, shows it and runs its messages until endDialog; the result given
    // there, or -1 when the window could not be created (no template, no desktop).
    INT_PTR runModal(HINSTANCE instance, int templateId, HWND owner = nullptr);
    // Creates the dialog without showing it (unless its template says so); false on failure.
    bool createModeless(HINSTANCE instance, int templateId, HWND owner = nullptr);
    // Runs messages until endDialog (for a dialog made with createModeless); its result.
    INT_PTR runUntilEnded();

    // The window while it exists, else null; readable from any thread.
    HWND hwnd() const { return hwnd_.load(); }
    // Posts a message to the window when it exists; false when there is none.
    bool post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

protected:
    // Ends the loop with `result`; the window is destroyed when the loop returns.
    void endDialog(INT_PTR result);
    bool ended() const { return ended_; }

    // The dialog's messages. Return true when handled; `result` is then the dialog
    // procedure's answer (for WM_INITDIALOG: whether the default focus is to be set).
    virtual bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) = 0;
    // Dialogs that answer only to their buttons return true here, keeping Enter and Escape
    // away from the dialog manager.
    virtual bool swallowsEnterAndEscape() const { return false; }

    HINSTANCE instance() const { return instance_; }
    HWND item(int id) const { return ::GetDlgItem(hwnd(), id); }
    std::wstring text(int stringId) const;
    void setItemText(int id, const std::wstring& text) const { ::SetDlgItemTextW(hwnd(), id, text.c_str()); }
    void showItem(int id, bool show) const { ::ShowWindow(item(id), show ? SW_SHOW : SW_HIDE); }
    void moveItem(int id, int x, int y) const;
    // The dialog's dots per inch, and pixels at 96 dots per inch scaled to them.
    int dpi() const;
    int scaled(int pixels) const;
    // Puts the program icon (or another icon resource) at `size` pixels (at 96 dots per inch,
    // scaled to the dialog's) into an icon control; the dialog keeps the icon until it is
    // destroyed.
    void setIconItem(int id, int iconId, int size);
    // The window icons (both sizes).
    void setWindowIcons(HICON large, HICON small) const;
    // Greys and disables the Close item of the window menu.
    void disableCloseItem() const;

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool create(HINSTANCE instance, int templateId, HWND owner);
    void destroy();

    std::atomic<HWND> hwnd_{nullptr};
    HINSTANCE instance_ = nullptr;
    bool ended_ = false;
    INT_PTR result_ = 0;
    ScopedIcon ownIcons_[4];
};

// Loads a string of the string table; empty when it is missing.
std::wstring loadText(HINSTANCE instance, int stringId);
// A string-table format with one integer (the table's texts use %d and %%).
std::wstring formatText(const std::wstring& format, int value);

} // namespace quelo
