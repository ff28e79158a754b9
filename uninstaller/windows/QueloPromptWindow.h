// The prompt window: asks whether to uninstall (confirm page) and, while the client runs,
// says so and offers Retry (running page). OK / Retry hides the window and hands over to the
// control; the check's news arrives as window events (posted messages).
#pragma once
#include <windows.h>
#include <string>
#include "uitoolkit/host/LuFrameWindow.h"

class LuPushButton;
class LuGraphicsSimpleTextItem;
class LuGraphicsMarginsPixmapItem;
class LuMouseClickedEvent;
class LuWindowEvent;
class LuResizeEvent;

namespace quelo {

class UninstallUiCallback;

class QueloPromptWindow : public LuFrameWindow {
    LU_DECLARE_CLASS(QueloPromptWindow)
    static constexpr int kWidth = 330;
    static constexpr int kHeight = 190;

    QueloPromptWindow();
    void setCallback(UninstallUiCallback* callback) { callback_ = callback; }

    int pageState() const { return page_; }
    std::wstring okText() const;
    // 0 confirm, 1 running; 1 also relabels OK as Retry.
    void setPageState(int state);

    // The buttons' places in window coordinates, for tests that click them.
    RECT okRect() const;
    RECT cancelRect() const;
    RECT closeRect() const;
    LRESULT queryState(WPARAM what) const;

private:
    void onOk(LuMouseClickedEvent*);
    void onClose(LuMouseClickedEvent*);
    void onMinimize(LuMouseClickedEvent*);
    void onWindowEvent(LuWindowEvent* e);
    void onResize(LuResizeEvent* e);

    UninstallUiCallback* callback_ = nullptr;
    int page_ = 0;
    LuPushButton* ok_ = nullptr;
    LuPushButton* cancel_ = nullptr;
    LuPushButton* close_ = nullptr;
    LuGraphicsItem* pages_ = nullptr;
    LuGraphicsMarginsPixmapItem* page0_ = nullptr;
    LuGraphicsMarginsPixmapItem* page1_ = nullptr;
    LuGraphicsMarginsPixmapItem* titleBar_ = nullptr;
};

} // namespace quelo
