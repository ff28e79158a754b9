// The toolkit's event classes. Each is registered with tag 0 (sequential ids).
// Scene events know the native window, the item they are aimed at, how to pick their target
// item in a scene, how to map their coordinates into an item, whether an item may receive
// them and whether they bubble to the parents.
#pragma once
#include <windows.h>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/core/LuStringList.h"
#include "uitoolkit/scene/LuEvent.h"

class LuGraphicsItem;
class LuGraphicsScene;
class LuPainter;

#define LU_EVENT_CLASS(Cls, Base)                                                                                      \
    class Cls : public Base {                                                                                          \
        LU_DECLARE_CLASS(Cls)                                                                                          \
    };

class LuSceneEvent : public LuEvent {
    LU_DECLARE_CLASS(LuSceneEvent)
    HWND hwnd = nullptr;
    LuGraphicsItem* item = nullptr; // the item the event is aimed at, when known

    // The item the scene delivers the event to; the base returns `item`.
    virtual LuGraphicsItem* targetItem(LuGraphicsScene* scene) const;
    // Coordinates from the view into the scene, and from the scene into an item.
    virtual void mapToScene(const LuTransform& viewToScene);
    virtual void mapToItem(const LuGraphicsItem* target);
    // Whether `target` may receive the event; the base accepts every item.
    virtual bool deliverableTo(const LuGraphicsItem* target) const;
    // Whether the event moves on to the parent when an item does not accept it.
    virtual bool bubbles() const { return true; }
};

class LuEventAcceptedEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuEventAcceptedEvent)
    LuEvent* accepted = nullptr;
};

class LuMouseEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuMouseEvent)
    enum Modifier : uint32_t { ShiftModifier = 1, ControlModifier = 2, AltModifier = 4 };
    uint32_t button = 0;  // the button that changed (1 left, 2 right, 4 middle), 0 for none
    uint32_t buttons = 0; // buttons held
    uint32_t modifiers = 0;
    LuPointF windowPos, scenePos, itemPos, screenPos;

    // The mouse grabber when there is one, else the topmost item under the mouse.
    LuGraphicsItem* targetItem(LuGraphicsScene* scene) const override;
    void mapToScene(const LuTransform& viewToScene) override;
    void mapToItem(const LuGraphicsItem* target) override;
    // Visible (with its ancestors), enabled and, for a button event, accepting the button.
    bool deliverableTo(const LuGraphicsItem* target) const override;
    // Copies button, buttons, modifiers and positions.
    void copyMouseState(const LuMouseEvent& from);
};

LU_EVENT_CLASS(LuSceneMouseEvent, LuMouseEvent)
LU_EVENT_CLASS(LuMouseDownEvent, LuMouseEvent)
LU_EVENT_CLASS(LuMouseUpEvent, LuMouseEvent)
LU_EVENT_CLASS(LuMouseDbClickEvent, LuMouseEvent)
LU_EVENT_CLASS(LuMouseClickedEvent, LuMouseEvent)
LU_EVENT_CLASS(LuMouseHoverEvent, LuMouseEvent)
LU_EVENT_CLASS(LuMouseLeaveEvent, LuMouseEvent)

class LuMouseMoveEvent : public LuMouseEvent {
    LU_DECLARE_CLASS(LuMouseMoveEvent)
    LuPointF previousPos; // window coordinates
};

class LuMouseWheelEvent : public LuMouseEvent {
    LU_DECLARE_CLASS(LuMouseWheelEvent)
    int delta = 0;
};

class LuDragDropEvent : public LuMouseEvent {
    LU_DECLARE_CLASS(LuDragDropEvent)
    LuStringList files;
};

class LuKeyEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuKeyEvent)
    uint32_t virtualKey = 0;
    uint32_t repeatCount = 0;
    uint32_t keyFlags = 0;
    uint32_t modifiers = 0; // LuMouseEvent::Modifier bits held with the key
    // The focus item.
    LuGraphicsItem* targetItem(LuGraphicsScene* scene) const override;
};
LU_EVENT_CLASS(LuKeyDownEvent, LuKeyEvent)
LU_EVENT_CLASS(LuKeyUpEvent, LuKeyEvent)

class LuCharEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuCharEvent)
    wchar_t character = 0;
    LuGraphicsItem* targetItem(LuGraphicsScene* scene) const override;
};

// Hover and focus notifications go to their item only.
class LuHoverEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuHoverEvent)
    bool bubbles() const override { return false; }
};
LU_EVENT_CLASS(LuHoverEnterEvent, LuHoverEvent)
LU_EVENT_CLASS(LuHoverGainEvent, LuHoverEvent)
LU_EVENT_CLASS(LuHoverLeaveEvent, LuHoverEvent)

class LuFocusEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuFocusEvent)
    bool bubbles() const override { return false; }
};
LU_EVENT_CLASS(LuFocusInEvent, LuFocusEvent)
LU_EVENT_CLASS(LuFocusOutEvent, LuFocusEvent)
LU_EVENT_CLASS(LuFocusGainEvent, LuFocusEvent)

class LuSceneDragEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuSceneDragEvent)
    LuPointF startScenePos, scenePos, lastScenePos;
};
LU_EVENT_CLASS(LuDragStartEvent, LuSceneDragEvent)
LU_EVENT_CLASS(LuDragMoveEvent, LuSceneDragEvent)
LU_EVENT_CLASS(LuDragEndEvent, LuSceneDragEvent)

// Native window events: handled by view and scene handlers (no target item).
LU_EVENT_CLASS(LuWinEventBase, LuSceneEvent)

class LuResizeEvent : public LuWinEventBase {
    LU_DECLARE_CLASS(LuResizeEvent)
    int sizeType = 0; // 0 restored, 1 minimized, 2 maximized, 3 and 4 as the size message
    LuSize oldSize, newSize;
    LuPoint cursorPos;
};

class LuMoveEvent : public LuWinEventBase {
    LU_DECLARE_CLASS(LuMoveEvent)
    LuPoint pos;
    LuSize size;
};

class LuWinOnShowEvent : public LuWinEventBase {
    LU_DECLARE_CLASS(LuWinOnShowEvent)
    bool shown = false;
};

LU_EVENT_CLASS(LuWinEvent, LuWinEventBase)

class LuNcHitTestEvent : public LuWinEvent {
    LU_DECLARE_CLASS(LuNcHitTestEvent)
    LuPoint screenPos, clientPos;
    LuRect windowRect;
    LRESULT result = 2; // starts as the caption code
};

class LuWinCommandEventBase : public LuWinEventBase {
    LU_DECLARE_CLASS(LuWinCommandEventBase)
    uint32_t commandId = 0;
    LPARAM param = 0;
};
LU_EVENT_CLASS(LuWinCommandEvent, LuWinCommandEventBase)
LU_EVENT_CLASS(LuWinSysCommandEvent, LuWinCommandEventBase)

class LuWindowEvent : public LuWinEventBase {
    LU_DECLARE_CLASS(LuWindowEvent)
    UINT message = 0; // 1024 or above
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
};

class LuPaintEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuPaintEvent)
    LuPainter* painter = nullptr;
    LuRectF exposedRect;
};

class LuEraseBkgndEvent : public LuSceneEvent {
    LU_DECLARE_CLASS(LuEraseBkgndEvent)
    LuPainter* painter = nullptr;
};

LU_EVENT_CLASS(LuMouseNcToClientEvent, LuSceneEvent)
LU_EVENT_CLASS(LuUpdateHoverEvent, LuSceneEvent)

LU_EVENT_CLASS(LuWidgetEvent, LuSceneEvent)
class LuTextEditEvent : public LuWidgetEvent {
    LU_DECLARE_CLASS(LuTextEditEvent)
    LuString text;
};
class LuMessageBoxEvent : public LuWidgetEvent {
    LU_DECLARE_CLASS(LuMessageBoxEvent)
    int button = 0;
};
class LuCheckBoxEvent : public LuWidgetEvent {
    LU_DECLARE_CLASS(LuCheckBoxEvent)
    bool checked = false;
};
