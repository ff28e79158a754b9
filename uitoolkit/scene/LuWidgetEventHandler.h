// The default handler of widgets. Every event first goes to the widget's signal dispatcher;
// unless a receiver accepted it, the kind's default runs: mouse down and up set and clear the
// frame item's pressed state and accept; hover enter repaints, sets the hover state and, for
// an enabled widget that is not a frame window, shows the hand cursor; hover leave clears the
// hover state and restores the cursor.
// The frame item's states are written as its boolean properties "pressed" and "hover" (the
// frame item class registers them); the enabled state goes to "enabled".
#pragma once
#include "uitoolkit/scene/LuDefaultHandlers.h"

class LuEventSignalDispatch;

class LuWidgetEventHandler : public LuDefaultItemEventHandler {
    LU_DECLARE_CLASS(LuWidgetEventHandler)
    LuWidgetEventHandler();
    ~LuWidgetEventHandler() override;

    // The widget's signals (owned by the handler).
    LuEventSignalDispatch* signals() const { return signals_; }
    // The image frame that shows the widget's state (not owned; may be null).
    LuGraphicsItem* frameItem() const { return frame_; }
    void setFrameItem(LuGraphicsItem* frame) { frame_ = frame; }

    void mouseDownEvent(LuGraphicsItem* item, LuMouseEvent* ev) override;
    void mouseUpEvent(LuGraphicsItem* item, LuMouseEvent* ev) override;
    void hoverEnterEvent(LuGraphicsItem* item, LuEvent* ev) override;
    void hoverLeaveEvent(LuGraphicsItem* item, LuEvent* ev) override;
    void itemEnabledChanged(LuGraphicsItem* item, bool enabled) override;

protected:
    void defaultEvent(LuRttiObject* owner, LuEvent* event) override;

private:
    void setFrameState(const wchar_t* name, bool on);
    LuEventSignalDispatch* signals_;
    LuGraphicsItem* frame_ = nullptr;
    bool cursorOverridden_ = false;
};
