// The prompt window: asks whether to uninstall (confirm page) and, while the client runs,
// says so and offers Retry (running page). OK / Retry hides the window and hands over to the
// control; the check's news arrives as posted messages.
#pragma once
#include "SkinWindow.h"
#include <string>

namespace quelo {

class UninstallUiCallback;

class QueloPromptWindow : public SkinWindow {
public:
    static constexpr int kWidth = 330;
    static constexpr int kHeight = 190;

    QueloPromptWindow();
    void setCallback(UninstallUiCallback* callback) { callback_ = callback; }

    int pageState() const { return page_; }
    const std::wstring& okText() const { return button(ok_).text; }
    // 0 confirm, 1 running; 1 also relabels OK as Retry.
    void setPageState(int state);

    // The notifications (kMsgClientRunning, kMsgCheckPassed); true when handled.
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT queryState(WPARAM what) const override;

    // The buttons' places, for tests that click them.
    RECT okRect() const { return button(ok_).rect; }
    RECT cancelRect() const { return button(cancel_).rect; }
    RECT closeRect() const { return button(close_).rect; }

protected:
    void paint(Gdiplus::Graphics& g) override;

private:
    void confirm();

    UninstallUiCallback* callback_ = nullptr;
    int page_ = 0;
    int close_ = -1;
    int minimize_ = -1;
    int cancel_ = -1;
    int ok_ = -1;
};

} // namespace quelo
