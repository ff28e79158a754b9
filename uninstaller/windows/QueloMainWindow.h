// The progress window: shows the files the cleaner handles and a progress bar while the
// install folder is removed, then the result. Its OK and close buttons stay disabled until
// the end message arrives; either then closes it, which ends the program.
#pragma once
#include "SkinWindow.h"
#include "uninstaller/UninstallObserver.h"
#include <string>
#include <vector>

namespace quelo {

class QueloMainWindow : public SkinWindow {
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 360;
    static constexpr int kMaxLines = 200;

    QueloMainWindow();

    // One progress message: the file just handled and done / total.
    void progress(const std::wstring& path, double fraction);
    // One timer tick (300 ms): the bar creeps on by 0.01.
    void tick();
    // The end message.
    void finish(CleanOutcome outcome);

    double barValue() const { return value_; }
    bool finished() const { return finished_; }
    const std::vector<std::wstring>& lines() const { return lines_; }
    const std::wstring& resultText() const { return result_; }
    bool resultShown() const { return resultShown_; }
    bool okEnabled() const { return button(ok_).enabled; }
    bool closeEnabled() const { return button(close_).enabled; }
    // Progress messages this process received (over all progress windows).
    static int messagesReceived();

    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT queryState(WPARAM what) const override;
    RECT okRect() const { return button(ok_).rect; }
    RECT closeRect() const { return button(close_).rect; }

protected:
    void paint(Gdiplus::Graphics& g) override;
    void onTimer() override { tick(); }

private:
    void setValue(double v);
    void refreshList();

    double value_ = 0;
    bool finished_ = false;
    bool resultShown_ = false;
    bool listShown_ = true;
    std::wstring current_;
    std::wstring result_ = L"正在卸载";
    std::vector<std::wstring> lines_;
    int close_ = -1;
    int minimize_ = -1;
    int ok_ = -1;
};

} // namespace quelo
