// The toolkit's default handlers.
// - LuDefaultViewEventHandler: no behaviour of its own (the window host extends it).
// - LuDefaultSceneEventHandler: press, release and click with the mouse grabber, double
//   click, moves, wheel, the hover update, focus on press and Tab focus moves.
// - LuDefaultItemEventHandler: one virtual operation per event kind.
#pragma once
#include <vector>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/scene/LuEventHandler.h"

class LuEvent;
class LuGraphicsScene;
class LuMouseEvent;
class LuKeyEvent;
class LuCharEvent;
class LuMouseWheelEvent;
class LuMouseMoveEvent;
class LuSceneDragEvent;

class LuDefaultViewEventHandler : public LuViewEventHandler {
    LU_DECLARE_CLASS(LuDefaultViewEventHandler)
};

class LuDefaultSceneEventHandler : public LuSceneEventHandler {
    LU_DECLARE_CLASS(LuDefaultSceneEventHandler)

    // Recomputes the hovered items for a scene point (skipped while a mouse grabber exists).
    static void updateHover(LuGraphicsScene* scene, const LuPointF& scenePos);
    // Pops every hovered item, innermost first, with hover-leave events.
    static void clearHover(LuGraphicsScene* scene);
    // The next (or previous) item that can take the focus, in painting order, wrapping.
    static LuGraphicsItem* nextFocusItem(LuGraphicsScene* scene, bool backwards);

protected:
    void defaultEvent(LuRttiObject* owner, LuEvent* event) override;

private:
    void mousePress(LuGraphicsScene* scene, LuMouseEvent* ev);
    void mouseRelease(LuGraphicsScene* scene, LuMouseEvent* ev);
    void focusOnPress(LuGraphicsScene* scene, const std::vector<LuGraphicsItem*>& under);
};

class LuDefaultItemEventHandler : public LuItemEventHandler {
    LU_DECLARE_CLASS(LuDefaultItemEventHandler)
    // Slot order: mouse down, mouse up, wheel, mouse move, double click, clicked, key down,
    // key up, char, hover enter, hover leave, focus in, focus out, drag start, drag move,
    // drag end. Each accepts the event or leaves it; the base leaves every event.
    virtual void mouseDownEvent(LuGraphicsItem* item, LuMouseEvent* ev);
    virtual void mouseUpEvent(LuGraphicsItem* item, LuMouseEvent* ev);
    virtual void wheelEvent(LuGraphicsItem* item, LuMouseWheelEvent* ev);
    virtual void mouseMoveEvent(LuGraphicsItem* item, LuMouseMoveEvent* ev);
    virtual void mouseDoubleClickEvent(LuGraphicsItem* item, LuMouseEvent* ev);
    virtual void mouseClickedEvent(LuGraphicsItem* item, LuMouseEvent* ev);
    virtual void keyDownEvent(LuGraphicsItem* item, LuKeyEvent* ev);
    virtual void keyUpEvent(LuGraphicsItem* item, LuKeyEvent* ev);
    virtual void charEvent(LuGraphicsItem* item, LuCharEvent* ev);
    virtual void hoverEnterEvent(LuGraphicsItem* item, LuEvent* ev);
    virtual void hoverLeaveEvent(LuGraphicsItem* item, LuEvent* ev);
    virtual void focusInEvent(LuGraphicsItem* item, LuEvent* ev);
    virtual void focusOutEvent(LuGraphicsItem* item, LuEvent* ev);
    virtual void dragStartEvent(LuGraphicsItem* item, LuSceneDragEvent* ev);
    virtual void dragMoveEvent(LuGraphicsItem* item, LuSceneDragEvent* ev);
    virtual void dragEndEvent(LuGraphicsItem* item, LuSceneDragEvent* ev);

protected:
    // Calls the operation of the event's kind.
    void defaultEvent(LuRttiObject* owner, LuEvent* event) override;
};
