// The progress window: shows the files the cleaner handles and a progress bar while the
// install folder is removed, then the result. Its OK and close buttons stay disabled until
// the end message arrives; either then closes it, which ends the program.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "uitoolkit/animation/LuTimer.h"
#include "uitoolkit/core/LuString.h"
#include "uitoolkit/host/LuFrameWindow.h"
#include "uninstaller/UninstallObserver.h"

class LuColumnPositioner;
class LuGraphicsSimpleTextItem;
class LuMouseClickedEvent;
class LuProgressBar;
class LuPushButton;
class LuResizeEvent;
class LuScrollArea;
class LuWindowEvent;

namespace quelo {

class QueloMainWindow : public LuFrameWindow {
    LU_DECLARE_CLASS(QueloMainWindow)
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 360;
    static constexpr int kMaxLines = 200;

    QueloMainWindow();
    ~QueloMainWindow() override;

    // Shows the window (LuFrameWindow::show) and keeps the system's ways of closing it (Alt+F4,
    // the system menu, WM_CLOSE) from closing it before the end message: the window stays
    // until the cleaner is done.
    bool show(int showCommand = SW_SHOWNORMAL);

    // One progress message: the file just handled and done / total.
    void progress(const std::wstring& path, double fraction);
    // One timer tick (300 ms): the bar creeps on by 0.01.
    void tick();
    // The end message.
    void finish(CleanOutcome outcome);

    double barValue() const;
    bool finished() const { return finished_; }
    std::vector<std::wstring> lines() const;
    std::wstring resultText() const;
    bool resultShown() const;
    bool okEnabled() const;
    bool closeEnabled() const;
    bool timerRunning() const { return timer_.isActive(); }
    // Progress messages this process received (over all progress windows).
    static int messagesReceived();

    RECT okRect() const;
    RECT closeRect() const;
    LRESULT queryState(WPARAM what) const;

private:
    void refreshList();
    static LRESULT CALLBACK closeGuard(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR self);
    void onClose(LuMouseClickedEvent*);
    void onMinimize(LuMouseClickedEvent*);
    void onWindowEvent(LuWindowEvent* e);
    void onResize(LuResizeEvent* e);

    LuTimer timer_;
    LuString current_;
    bool finished_ = false;
    LuPushButton* close_ = nullptr;
    LuPushButton* ok_ = nullptr;
    LuProgressBar* bar_ = nullptr;
    LuGraphicsSimpleTextItem* step1_ = nullptr;
    LuGraphicsSimpleTextItem* step2_ = nullptr;
    LuGraphicsSimpleTextItem* result_ = nullptr;
    LuScrollArea* list_ = nullptr;
    LuColumnPositioner* column_ = nullptr;
    std::vector<LuGraphicsSimpleTextItem*> lines_;
};

} // namespace quelo
