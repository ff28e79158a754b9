// A dialog in the frame-window style, shown inside a window (usually its pop-up layer): a
// drop shadow ("border"), a title, a message, a "closed" button and the "cancle" and "ok"
// buttons. A click on any of them hides the box and reports which one through the box's
// signals with a LuMessageBoxEvent.
#pragma once
#include "uitoolkit/widgets/LuPushButton.h"

class LuMouseClickedEvent;

class LuMessageBox : public LuWidgetItem {
    LU_DECLARE_CLASS(LuMessageBox)
    // LuMessageBoxEvent::button values.
    enum Button { Ok = 0, Cancel = 1, Closed = 2 };

    explicit LuMessageBox(LuGraphicsItem* parent = nullptr);

    void setTitle(const LuString& text);
    void setMessage(const LuString& text);
    LuPushButton* okButton() const { return ok_; }
    // The last button clicked (-1 before any).
    int result() const { return result_; }

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;

private:
    void finish(int button);
    void onOk(LuMouseClickedEvent*) { finish(Ok); }
    void onCancel(LuMouseClickedEvent*) { finish(Cancel); }
    void onClosed(LuMouseClickedEvent*) { finish(Closed); }
    void relayout();

    LuGraphicsMarginsPixmapItem* border_ = nullptr;
    LuGraphicsSimpleTextItem* title_ = nullptr;
    LuGraphicsSimpleTextItem* message_ = nullptr;
    LuPushButton* closed_ = nullptr;
    LuPushButton* cancel_ = nullptr;
    LuPushButton* ok_ = nullptr;
    int result_ = -1;
};
