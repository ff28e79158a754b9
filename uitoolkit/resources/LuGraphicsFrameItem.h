// A nine-patch frame with one image per widget state (0 normal, 1 hover, 2 pressed, 3 focus,
// 4 disabled). Each state image is a layer child filling the frame; the normal layer always
// shows, the others lie above it and show while their state is on. States marked as
// animated (hover by default) fade their layer in over 150 ms and out over 380 ms.
#pragma once
#include <cstdint>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"

class LuPropertyAnimation;

class LuGraphicsFrameItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuGraphicsFrameItem)
    enum State { Normal = 0, Hover = 1, Pressed = 2, Focus = 3, Disabled = 4, StateCount = 5 };
    static constexpr int kFadeInMs = 150;
    static constexpr int kFadeOutMs = 380;

    explicit LuGraphicsFrameItem(LuGraphicsItem* parent = nullptr);
    ~LuGraphicsFrameItem() override;

    void setStateImage(int state, const LuImage& image);
    void setStateImage(int state, const std::wstring& path) { setStateImage(state, LuImage::load(path)); }
    LuImage stateImage(int state) const;
    void setBorders(int left, int top, int right, int bottom);
    const LuBorders& borders() const { return borders_; }
    // Painted under the layers; alpha 0 (the default) paints nothing.
    void setFillColour(uint32_t argb);
    uint32_t fillColour() const { return fill_; }

    void setHover(bool on) { setState(Hover, on); }
    void setPressed(bool on) { setState(Pressed, on); }
    void setFocus(bool on) { setState(Focus, on); }
    // The disabled layer shows while the frame is not enabled.
    void setFrameEnabled(bool on) { setState(Disabled, !on); }
    bool isHover() const { return stateOn_[Hover]; }
    bool isPressed() const { return stateOn_[Pressed]; }
    bool hasFocusState() const { return stateOn_[Focus]; }
    bool isFrameEnabled() const { return !stateOn_[Disabled]; }

    // Which states fade (hover only, unless changed).
    void setStateAnimated(int state, bool on);
    bool isStateAnimated(int state) const;

    // The layer of a state (null without an image).
    LuGraphicsMarginsPixmapItem* layer(int state) const
    {
        return state >= 0 && state < StateCount ? layers_[state] : nullptr;
    }

    void paint(LuPainter* painter, const LuStyleOption* option) override;
    // Besides "opacity": the boolean states "hover", "pressed", "focus" and "enabled", which
    // the widget handler writes.
    void registerClassProperties() override;
    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;

private:
    void setState(int state, bool on);
    void fitLayers();
    void stopFade(int state);

    LuGraphicsMarginsPixmapItem* layers_[StateCount] = {};
    LuPropertyAnimation* fades_[StateCount] = {};
    bool stateOn_[StateCount] = {};
    bool animated_[StateCount] = {false, true, false, false, false};
    LuBorders borders_;
    uint32_t fill_ = 0;
};
