// The three prompts UpdateUI shows for the controller: retry or close the product by force
// (template 129), the new-version reminder (136, modal or as a notice that does not take the
// focus) and the low-version hint (137). Each is built, shown and destroyed in one call.
#pragma once
#include "common/Handle.h"
#include "updater/dialogs/DialogBase.h"
#include "updater/dialogs/DialogContext.h"
#include <atomic>
#include <string>

namespace quelo {

// Answers 1 for "close by force" and 2 for "retry"; nothing else closes it.
class CRetryDlg : public DialogBase {
public:
    explicit CRetryDlg(const DialogContext& context) : context_(context) {}
    INT_PTR show() { return runModal(context_.instance, 129); }

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    bool swallowsEnterAndEscape() const override { return true; }
    DialogContext context_;
};

// IDOK when the user confirmed, IDCANCEL on Escape or closing.
class CLowVerHintDlg : public DialogBase {
public:
    explicit CLowVerHintDlg(const DialogContext& context) : context_(context) {}
    INT_PTR show() { return runModal(context_.instance, 137); }

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    DialogContext context_;
};

class CVersionRemindDlg : public DialogBase {
public:
    static constexpr int kShown = 5;
    static constexpr int kUpdateNow = 1;
    static constexpr int kLater = 2;
    static constexpr UINT_PTR kProductTimer = 20;

    struct Options {
        std::wstring text;       // follows "检测到Quelo当前有最新版本"
        bool showOption = false; // the "do not remind this version" check box
        bool noticeMode = false; // a notice in the bottom-right corner, not a modal dialog
        bool closeHint = false;  // tell that updating closes the product
    };

    CVersionRemindDlg(const DialogContext& context, Options options) : context_(context), options_(std::move(options))
    {}

    // 1 update now, 2 later (also when the product ended or the window could not be made).
    int show();
    // The check box at Cancel, when it was visible; else false.
    bool optionChecked() const { return optionChecked_; }
    int result() const { return result_; }

    // True when a full-screen program of another process is in front (a seam for tests; the
    // default asks the screen).
    void setFullScreenQuery(bool (*query)()) { fullScreen_ = query; }

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
    bool swallowsEnterAndEscape() const override { return true; }
    void onInit();
    void onOk();
    void onCancel();
    int showNotice();
    void addNoActivate() const;

    DialogContext context_;
    Options options_;
    std::atomic<int> result_{kShown};
    bool optionChecked_ = false;
    ScopedHandle product_;
    bool (*fullScreen_)() = nullptr;
};

} // namespace quelo
