// A top-level window of the toolkit: an item tree of its own (scene, view, native window),
// shown in a borderless layered window with a drawn shadow and background. The frame window
// item is where the program's content goes; its surface drags the window, a band at the
// window's edges resizes it while the resize border is on.
//
// Items: "_fullcontentlayer" (the whole window) holds "border" (the shadow, z 1) and
// "contentcontainerlayer" (inset by the shadow width), which holds the background frame
// (z 1) and the frame window item "window" (z 2); "popupLayer" (z 3) lies above the content.
#pragma once
#include <windows.h>

#include <bitset>
#include <memory>

#include "uitoolkit/widgets/LuWidgetItem.h"

class LuGraphicsScene;
class LuGraphicsView;
class LuGraphicsMarginsPixmapItem;
class LuWindow;
class LuWindowAdapter;

class LuFrameWindow : public LuWidgetItem {
    LU_DECLARE_CLASS(LuFrameWindow)
    static constexpr int kAttributeCount = 160;

    LuFrameWindow();
    ~LuFrameWindow() override;

    // Creates the native window on the first call.
    bool show(int showCommand = SW_SHOWNORMAL);
    void hide();
    // Hides the window, stops listening to it and destroys the native window.
    void close();
    void minimize() { show(SW_MINIMIZE); }

    // Window rectangle in screen coordinates (shadow included); moves the native window.
    void setGeometry(int x, int y, int w, int h);
    void setSize(int w, int h);
    RECT geometryRect() const { return rect_; }

    void setCaption(const LuString& caption);
    const LuString& caption() const { return caption_; }
    void setIcon(int resourceId);
    int icon() const { return iconId_; }
    void setBackgroundColour(uint32_t argb);
    void setShadowWidth(int px);
    void setResizeBorder(bool on) { resizeBorder_ = on; }
    bool resizeBorder() const { return resizeBorder_; }
    void setAttribute(int bit, bool on);
    bool testAttribute(int bit) const;

    // The hit-test code for a point in window coordinates.
    int hitTest(int x, int y) const;

    LuGraphicsScene* scene() const { return scene_.get(); }
    LuGraphicsView* view() const { return view_.get(); }
    LuWindow* window() const { return window_.get(); }
    HWND hwnd() const;
    LuWindowAdapter* adapter() const;
    LuGraphicsItem* popupLayer() const { return popup_; }
    LuGraphicsMarginsPixmapItem* shadowItem() const { return border_; }

private:
    void layout();
    void connectViewEvents();

    std::unique_ptr<LuGraphicsScene> scene_;
    std::unique_ptr<LuGraphicsView> view_;
    std::unique_ptr<LuWindow> window_;
    LuGraphicsItem* root_ = nullptr;
    LuGraphicsMarginsPixmapItem* border_ = nullptr;
    LuGraphicsItem* container_ = nullptr;
    LuGraphicsItem* popup_ = nullptr;
    LuString caption_;
    int iconId_ = 101;
    RECT rect_{0, 0, 640, 480};
    int shadow_ = 5;
    bool resizeBorder_ = true;
    std::bitset<kAttributeCount> attributes_;
};
