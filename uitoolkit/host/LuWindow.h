// A native top-level window of the toolkit: creates and destroys the window of the toolkit's
// class, hands its messages to its LuWindowAdapter and tells the application when the native
// window comes and goes.
#pragma once
#include <windows.h>

#include <memory>

#include "uitoolkit/core/LuRtti.h"

class LuGraphicsItem;
class LuWindowAdapter;

class LuWindow : public LuRttiObject {
    LU_DECLARE_CLASS(LuWindow)
    explicit LuWindow(LuGraphicsItem* root = nullptr);
    ~LuWindow() override; // destroys the native window

    // Styles of the toolkit's frame windows: popup with system menu, thick frame, minimize
    // and maximize boxes; layered, application window.
    static constexpr DWORD kStyle = WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    static constexpr DWORD kExStyle = WS_EX_LAYERED | WS_EX_APPWINDOW;

    // Creates the native window at the rectangle (screen coordinates); false on failure.
    bool create(int x, int y, int w, int h, const wchar_t* caption, DWORD style = kStyle, DWORD exStyle = kExStyle);
    void destroy();
    HWND hwnd() const { return hwnd_; }
    LuWindowAdapter* adapter() const { return adapter_.get(); }
    LuGraphicsItem* rootItem() const { return root_; }

    // The window class every toolkit window uses (registered on first use).
    static bool registerClass();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void nativeDestroyed();

    HWND hwnd_ = nullptr;
    std::unique_ptr<LuWindowAdapter> adapter_;
    LuGraphicsItem* root_ = nullptr;
};
