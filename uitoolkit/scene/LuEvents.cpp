#include "uitoolkit/scene/LuEvents.h"

#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

LU_IMPLEMENT_CLASS(LuSceneEvent, LuEvent, 0)
LU_IMPLEMENT_CLASS(LuEventAcceptedEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuSceneMouseEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseDownEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseUpEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseDbClickEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseClickedEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseHoverEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseLeaveEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseMoveEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseWheelEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuDragDropEvent, LuMouseEvent, 0)
LU_IMPLEMENT_CLASS(LuKeyEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuKeyDownEvent, LuKeyEvent, 0)
LU_IMPLEMENT_CLASS(LuKeyUpEvent, LuKeyEvent, 0)
LU_IMPLEMENT_CLASS(LuCharEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuHoverEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuHoverEnterEvent, LuHoverEvent, 0)
LU_IMPLEMENT_CLASS(LuHoverGainEvent, LuHoverEvent, 0)
LU_IMPLEMENT_CLASS(LuHoverLeaveEvent, LuHoverEvent, 0)
LU_IMPLEMENT_CLASS(LuFocusEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuFocusInEvent, LuFocusEvent, 0)
LU_IMPLEMENT_CLASS(LuFocusOutEvent, LuFocusEvent, 0)
LU_IMPLEMENT_CLASS(LuFocusGainEvent, LuFocusEvent, 0)
LU_IMPLEMENT_CLASS(LuSceneDragEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuDragStartEvent, LuSceneDragEvent, 0)
LU_IMPLEMENT_CLASS(LuDragMoveEvent, LuSceneDragEvent, 0)
LU_IMPLEMENT_CLASS(LuDragEndEvent, LuSceneDragEvent, 0)
LU_IMPLEMENT_CLASS(LuWinEventBase, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuResizeEvent, LuWinEventBase, 0)
LU_IMPLEMENT_CLASS(LuMoveEvent, LuWinEventBase, 0)
LU_IMPLEMENT_CLASS(LuWinOnShowEvent, LuWinEventBase, 0)
LU_IMPLEMENT_CLASS(LuWinEvent, LuWinEventBase, 0)
LU_IMPLEMENT_CLASS(LuNcHitTestEvent, LuWinEvent, 0)
LU_IMPLEMENT_CLASS(LuWinCommandEventBase, LuWinEventBase, 0)
LU_IMPLEMENT_CLASS(LuWinCommandEvent, LuWinCommandEventBase, 0)
LU_IMPLEMENT_CLASS(LuWinSysCommandEvent, LuWinCommandEventBase, 0)
LU_IMPLEMENT_CLASS(LuWindowEvent, LuWinEventBase, 0)
LU_IMPLEMENT_CLASS(LuPaintEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuEraseBkgndEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuMouseNcToClientEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuUpdateHoverEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuWidgetEvent, LuSceneEvent, 0)
LU_IMPLEMENT_CLASS(LuTextEditEvent, LuWidgetEvent, 0)
LU_IMPLEMENT_CLASS(LuMessageBoxEvent, LuWidgetEvent, 0)
LU_IMPLEMENT_CLASS(LuCheckBoxEvent, LuWidgetEvent, 0)

LuGraphicsItem* LuSceneEvent::targetItem(LuGraphicsScene*) const
{
    return item;
}
void LuSceneEvent::mapToScene(const LuTransform&)
{}
void LuSceneEvent::mapToItem(const LuGraphicsItem*)
{}
bool LuSceneEvent::deliverableTo(const LuGraphicsItem*) const
{
    return true;
}

LuGraphicsItem* LuMouseEvent::targetItem(LuGraphicsScene* scene) const
{
    if (LuGraphicsItem* g = scene->mouseGrabberItem()) return g;
    return scene->itemAt(scenePos);
}

void LuMouseEvent::mapToScene(const LuTransform& viewToScene)
{
    scenePos = viewToScene.map(windowPos);
}

void LuMouseEvent::mapToItem(const LuGraphicsItem* target)
{
    if (target) itemPos = target->mapFromScene(scenePos);
}

bool LuMouseEvent::deliverableTo(const LuGraphicsItem* target) const
{
    if (!target->isVisibleInTree() || !target->isEnabled()) return false;
    return button == 0 || target->acceptsButton(button);
}

void LuMouseEvent::copyMouseState(const LuMouseEvent& from)
{
    hwnd = from.hwnd;
    button = from.button;
    buttons = from.buttons;
    modifiers = from.modifiers;
    windowPos = from.windowPos;
    scenePos = from.scenePos;
    itemPos = from.itemPos;
    screenPos = from.screenPos;
}

LuGraphicsItem* LuKeyEvent::targetItem(LuGraphicsScene* scene) const
{
    return scene->focusItem();
}
LuGraphicsItem* LuCharEvent::targetItem(LuGraphicsScene* scene) const
{
    return scene->focusItem();
}
