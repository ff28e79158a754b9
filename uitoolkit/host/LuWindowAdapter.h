// Turns the messages of a native toolkit window into toolkit events for its view, keeps the
// window's back buffer and paints: the view draws the scene into the buffer, which is then
// pushed to the screen (layered windows: one UpdateLayeredWindow call with per-pixel alpha).
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/host/LuBackBuffer.h"

class LuEvent;
class LuGraphicsView;

class LuWindowAdapter {
public:
    LuWindowAdapter() = default;

    void attach(HWND hwnd, bool layered);
    void detach();
    HWND hwnd() const { return hwnd_; }

    void setView(LuGraphicsView* view) { view_ = view; }
    LuGraphicsView* view() const { return view_; }
    const LuBackBuffer& backBuffer() const { return buffer_; }

    // Called with the files dropped on the window.
    void setDropHook(std::function<void(const std::vector<std::wstring>&)> hook) { dropHook_ = std::move(hook); }

    // The window's messages; `handled` false asks for the default processing.
    LRESULT handleMessage(UINT msg, WPARAM wp, LPARAM lp, bool& handled);

    // Paints the exposed rectangle (window coordinates) into the back buffer and pushes it.
    // Returns false without a view or a back buffer. Paint messages end up here.
    bool paint(const RECT& exposed);
    // How many paints pushed to the screen (tests and the benchmark read it).
    int pushCount() const { return pushes_; }

    // Sends an event to the view (the dispatch of view, scene and items); true when accepted.
    bool send(LuEvent* event);

private:
    LRESULT onMouse(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
    LRESULT onNcHitTest(LPARAM lp, bool& handled);
    void onSize(WPARAM wp, LPARAM lp);

    HWND hwnd_ = nullptr;
    bool layered_ = false;
    LuGraphicsView* view_ = nullptr;
    LuBackBuffer buffer_;
    std::function<void(const std::vector<std::wstring>&)> dropHook_;
    SIZE clientSize_{0, 0};
    LuPointF lastMouse_;
    int pushes_ = 0;
    bool tracking_ = false;
};
