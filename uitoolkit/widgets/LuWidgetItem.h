// The base of every widget: a state-aware background frame ("background", filling the
// widget), a widget event handler bound to it, the signal dispatcher, and the drag-area
// attribute that hit testing reads (0 not a drag area, 1 drag area, other values: the parent
// decides).
#pragma once
#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuEventSignalDispatch.h"
#include "uitoolkit/resources/LuGraphicsFrameItem.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

class LuWidgetEventHandler;

class LuWidgetItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuWidgetItem)
    enum DragArea { NotDragArea = 0, IsDragArea = 1, ParentDecides = 2 };

    explicit LuWidgetItem(LuGraphicsItem* parent = nullptr);
    ~LuWidgetItem() override;

    int dragArea() const { return dragArea_; }
    void setDragArea(int v) { dragArea_ = v; }
    // Whether a point over `item` drags the window: the nearest widget that decides says so.
    static bool decidesDrag(const LuGraphicsItem* item);

    LuGraphicsFrameItem* background() const { return background_.get(); }
    LuWidgetEventHandler* widgetHandler() const;
    // The widget's signals (connect an event class to a receiver's member function).
    virtual LuEventSignalDispatch* signals() const;

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;

protected:
    // Subclasses that move the background elsewhere keep it sized themselves.
    void setBackgroundFollowsSize(bool on) { backgroundFollows_ = on; }

private:
    LuGuardedPtr<LuGraphicsFrameItem> background_; // may live elsewhere in the tree
    int dragArea_ = NotDragArea;
    bool backgroundFollows_ = true;
};
