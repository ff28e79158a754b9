/*
 * Routes a scene's mouse, hover and key events to its items and keeps the scene's focus item,
 * mouse grabber and hover stack in step with them. A press settles focus and grabber, the release
 * goes to that grabber and may produce a click, and moves update the hover stack, which runs from
 * the outermost hovered item to the innermost. Events that reach an item are handed to one method
 * per event kind, and those methods do nothing here. Receivers may delete items or the scene while
 * an event is being sent, so guarded pointers are tested before either is used again.
 */
#include "uitoolkit/scene/LuDefaultHandlers.h"

#include <algorithm>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuEventDispatch.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

LU_IMPLEMENT_CLASS(LuDefaultViewEventHandler, LuViewEventHandler, luTag('L', 'u', 'D', 'V'))
LU_IMPLEMENT_CLASS(LuDefaultSceneEventHandler, LuSceneEventHandler, luTag('L', 'u', 'D', 'S'))
LU_IMPLEMENT_CLASS(LuDefaultItemEventHandler, LuItemEventHandler, luTag('L', 'u', 'D', 'I'))

namespace {

// Relies on the list being ordered topmost first, so the first match wins. Null when no item
// accepts the button.
LuGraphicsItem* topmostAccepting(const std::vector<LuGraphicsItem*>& under, uint32_t button)
{
    for (LuGraphicsItem* i : under)
        if (i->acceptsButton(button)) return i;
    return nullptr;
}

// The callers keep the event on their stack, so it is valid only while it is being sent.
void sendSimple(LuGraphicsItem* item, LuSceneEvent* ev)
{
    ev->item = item;
    ev->flags = 0;
    luSendToItem(item, ev);
}

} // namespace

// --- Scene ---

void LuDefaultSceneEventHandler::defaultEvent(LuRttiObject* owner, LuEvent* event)
{
    LuGraphicsScene* scene = LuGraphicsScene::cast(owner);
    if (!scene) return;
    // Records are compared for identity, which is what makes the casts below valid. An event with
    // any other record passes through untouched.
    const LuClassRecord* cls = event->classRecord();
    if (cls == LuMouseDownEvent::staticClass()) {
        mousePress(scene, static_cast<LuMouseEvent*>(event));
    } else if (cls == LuMouseUpEvent::staticClass()) {
        mouseRelease(scene, static_cast<LuMouseEvent*>(event));
    } else if (cls == LuMouseDbClickEvent::staticClass() || cls == LuMouseWheelEvent::staticClass()) {
        auto* ev = static_cast<LuMouseEvent*>(event);
        scene->setLastMouseScenePos(ev->scenePos);
        event->flags |= LuEvent::Routed;
        std::vector<LuGraphicsItem*> under = scene->itemsAt(ev->scenePos);
        // The wheel goes to the topmost item whatever buttons it accepts, while a double click
        // looks further down for one that accepts its button. Neither changes the grabber or the
        // focus.
        LuGraphicsItem* target = cls == LuMouseWheelEvent::staticClass() ? (under.empty() ? nullptr : under.front())
                                                                         : topmostAccepting(under, ev->button);
        if (target) luSendToItem(target, event);
    } else if (cls == LuMouseMoveEvent::staticClass()) {
        auto* ev = static_cast<LuMouseEvent*>(event);
        // The item that receives the move may delete the scene, and the hover update still needs
        // it afterwards.
        LuGuardedPtr<LuGraphicsScene> alive(scene);
        scene->setLastMouseScenePos(ev->scenePos);
        event->flags |= LuEvent::Routed;
        if (LuGraphicsItem* target = ev->targetItem(scene)) luSendToItem(target, event);
        if (alive) updateHover(scene, ev->scenePos);
    } else if (cls == LuMouseLeaveEvent::staticClass()) {
        event->flags |= LuEvent::Routed;
        clearHover(scene);
    } else if (cls == LuUpdateHoverEvent::staticClass()) {
        // Uses the position stored by the latest mouse event, so hover also comes out right when
        // items have moved under a resting mouse.
        updateHover(scene, scene->lastMouseScenePos());
        event->accept();
    } else if (cls == LuKeyDownEvent::staticClass()) {
        auto* ev = static_cast<LuKeyEvent*>(event);
        // Tab with Ctrl or Alt is left alone; Shift only reverses the direction.
        const uint32_t blocking = LuMouseEvent::ControlModifier | LuMouseEvent::AltModifier;
        if (ev->virtualKey == VK_TAB && !(ev->modifiers & blocking)) {
            LuGraphicsItem* before = scene->focusItem();
            LuGraphicsItem* next = nextFocusItem(scene, (ev->modifiers & LuMouseEvent::ShiftModifier) != 0);
            // The key is accepted only if focus really moves. With a single candidate that already
            // has focus, next equals before and the event stays unaccepted.
            if (next && next != before) {
                scene->setFocusItem(next);
                event->accept();
            }
        }
    }
}

void LuDefaultSceneEventHandler::mousePress(LuGraphicsScene* scene, LuMouseEvent* ev)
{
    LuGuardedPtr<LuGraphicsScene> alive(scene);
    scene->setLastMouseScenePos(ev->scenePos);
    ev->flags |= LuEvent::Routed;
    std::vector<LuGraphicsItem*> under = scene->itemsAt(ev->scenePos);
    // Taken before the focus changes, because handlers run by that change may delete items and
    // leave raw pointers in the list dangling.
    std::vector<LuGuardedPtr<LuGraphicsItem>> guarded(under.begin(), under.end());
    focusOnPress(scene, under);
    if (!alive) return;
    LuGraphicsItem* grabber = nullptr;
    // Items deleted meanwhile read as null and are skipped, so the press falls to the next living
    // item that accepts the button.
    for (auto& g : guarded)
        if (g && g->acceptsButton(ev->button)) {
            grabber = g.get();
            break;
        }
    // Also called with null, so a press that hits no accepting item drops an earlier grabber. It
    // comes before the send, so the item already holds the grab while it handles the press.
    scene->setMouseGrabberItem(grabber);
    if (grabber) {
        ev->item = grabber;
        luSendToItem(grabber, ev);
    }
}

void LuDefaultSceneEventHandler::mouseRelease(LuGraphicsScene* scene, LuMouseEvent* ev)
{
    LuGuardedPtr<LuGraphicsScene> alive(scene);
    scene->setLastMouseScenePos(ev->scenePos);
    ev->flags |= LuEvent::Routed;
    LuGuardedPtr<LuGraphicsItem> grabber(scene->mouseGrabberItem());
    // Without a grabber the release reaches no item, and hover is left as it is.
    if (!grabber) return;
    ev->item = grabber.get();
    luSendToItem(grabber.get(), ev);
    if (!alive) return;
    if (grabber) {
        LuGraphicsItem* under = topmostAccepting(scene->itemsAt(ev->scenePos), ev->button);
        // A click needs the grabber to be alive, still the topmost accepting item under the mouse,
        // and hit within its painted rectangle, with no drag going on. Pressing on one item and
        // releasing over another therefore gives a release but no click.
        if (under == grabber.get() && grabber->paintedRect().contains(grabber->mapFromScene(ev->scenePos)) &&
            !scene->dragItem()) {
            LuMouseClickedEvent clicked;
            clicked.copyMouseState(*ev);
            clicked.item = grabber.get();
            luSendToItem(grabber.get(), &clicked);
            if (!alive) return;
        }
    }
    // If the grabber lives and its handler has passed the grab to another item, that item keeps
    // it.
    if (scene->mouseGrabberItem() == grabber.get() || !grabber) scene->setMouseGrabberItem(nullptr);
    // Has to follow the release of the grab, since updateHover() returns at once while there is a
    // grabber. Hover stands still during a press and catches up here.
    updateHover(scene, ev->scenePos);
}

// Searches from the topmost item down for one that is focusable, enabled and takes focus by click.
// An item that stops click focus is itself tested first and then hides everything below it.
void LuDefaultSceneEventHandler::focusOnPress(LuGraphicsScene* scene, const std::vector<LuGraphicsItem*>& under)
{
    bool took = false;
    for (LuGraphicsItem* item : under) {
        if (item->hasFlag(LuGraphicsItem::ItemIsFocusable) && item->isEnabled() &&
            (item->focusPolicy() & LuGraphicsItem::ClickFocus)) {
            // Skipping the item that already has focus avoids setting it anew on every press.
            if (scene->focusItem() != item) scene->setFocusItem(item);
            took = true;
            break;
        }
        if (item->hasFlag(LuGraphicsItem::ItemStopsClickFocus)) break;
    }
    // A press that finds no taker, also when the search was stopped, clears the focus unless the
    // scene is flagged to keep it.
    if (!took && !(scene->sceneFlags() & LuGraphicsScene::KeepsFocusItem) && scene->focusItem())
        scene->setFocusItem(nullptr);
}

// Steps through the focusable, enabled and visible items in painting order and wraps at both ends.
// Null when there are none.
LuGraphicsItem* LuDefaultSceneEventHandler::nextFocusItem(LuGraphicsScene* scene, bool backwards)
{
    std::vector<LuGraphicsItem*> candidates;
    for (LuGraphicsItem* i : scene->itemsInPaintingOrder())
        if (i->hasFlag(LuGraphicsItem::ItemIsFocusable) && i->isEnabled() && i->isVisibleInTree())
            candidates.push_back(i);
    if (candidates.empty()) return nullptr;
    auto it = std::find(candidates.begin(), candidates.end(), scene->focusItem());
    // No focus item, or one that is no longer a candidate: start at the first item, or at the last
    // when going backwards.
    if (it == candidates.end()) return backwards ? candidates.back() : candidates.front();
    size_t pos = static_cast<size_t>(it - candidates.begin());
    size_t n = candidates.size();
    // Adding n - 1 instead of subtracting 1 keeps the unsigned value from wrapping below zero:
    // from position 0 of 3, backwards gives (0 + 2) % 3 = 2.
    return candidates[backwards ? (pos + n - 1) % n : (pos + 1) % n];
}

void LuDefaultSceneEventHandler::clearHover(LuGraphicsScene* scene)
{
    LuGuardedPtr<LuGraphicsScene> alive(scene);
    // Each item is popped before its leave event is sent, and the stack is read afresh every
    // round, since a handler may change it or delete the scene.
    while (alive && !scene->hoverStack().empty()) {
        LuGraphicsItem* item = scene->hoverStack().back();
        scene->hoverStackRef().pop_back();
        LuHoverLeaveEvent leave;
        sendSimple(item, &leave);
    }
}

void LuDefaultSceneEventHandler::updateHover(LuGraphicsScene* scene, const LuPointF& scenePos)
{
    // While an item holds the mouse, hover is frozen.
    if (scene->mouseGrabberItem()) return;
    LuGraphicsItem* hover = nullptr;
    for (LuGraphicsItem* i : scene->itemsAt(scenePos))
        if (i->hasFlag(LuGraphicsItem::ItemAcceptsHoverEvents)) {
            hover = i;
            break;
        }
    LuGraphicsItem* innermost = scene->hoverItem();
    if (hover == innermost) return;
    LuGraphicsItem* ancestor = nullptr;
    if (hover && innermost) {
        ancestor = hover->commonAncestorItem(innermost);
        // Climbs to the nearest shared ancestor that takes hover events. That one and those
        // outside it stay hovered and get no event.
        while (ancestor && !ancestor->hasFlag(LuGraphicsItem::ItemAcceptsHoverEvents))
            ancestor = ancestor->parentItem();
    }
    const std::vector<LuGraphicsItem*>& stack = scene->hoverStack();
    // A shared ancestor that was never entered cannot stay hovered. Treating it as none empties
    // the stack and makes the path below include it, so it gets its enter event.
    if (ancestor && std::find(stack.begin(), stack.end(), ancestor) == stack.end()) ancestor = nullptr;
    LuGuardedPtr<LuGraphicsScene> alive(scene);
    LuGuardedPtr<LuGraphicsItem> target(hover);
    // Leaves go from the innermost item outwards. With A, B, C on the stack and the mouse moving
    // to D, another child of B, only C is left and then D entered.
    while (alive && !scene->hoverStack().empty() && scene->hoverStack().back() != ancestor) {
        LuGraphicsItem* item = scene->hoverStack().back();
        scene->hoverStackRef().pop_back();
        LuHoverLeaveEvent leave;
        sendSimple(item, &leave);
    }
    // The target is also null when nothing under the mouse takes hover; the whole stack has then
    // been left and the work is done.
    if (!alive || !target) return;
    std::vector<LuGraphicsItem*> path;
    for (LuGraphicsItem* i = target.get(); i && i != ancestor; i = i->parentItem())
        if (i->hasFlag(LuGraphicsItem::ItemAcceptsHoverEvents)) path.push_back(i);
    // The path was gathered from the inside out, so it is reversed: parents are entered before
    // their children, and the innermost item ends up at the back of the stack.
    std::vector<LuGuardedPtr<LuGraphicsItem>> entering(path.rbegin(), path.rend());
    for (auto& g : entering) {
        if (!alive) return;
        // An earlier enter handler may have deleted this item; the rest of the path is still
        // entered.
        if (!g) continue;
        // Pushed before the event is sent, so the handler finds its item already on the stack.
        scene->hoverStackRef().push_back(g.get());
        LuHoverEnterEvent enter;
        sendSimple(g.get(), &enter);
    }
}

// --- Item ---

void LuDefaultItemEventHandler::defaultEvent(LuRttiObject* owner, LuEvent* event)
{
    LuGraphicsItem* item = LuGraphicsItem::cast(owner);
    if (!item) return;
    // As in the scene handler, only an exact record matches, so an event of another class has no
    // effect here.
    const LuClassRecord* c = event->classRecord();
    if (c == LuMouseDownEvent::staticClass())
        mouseDownEvent(item, static_cast<LuMouseEvent*>(event));
    else if (c == LuMouseUpEvent::staticClass())
        mouseUpEvent(item, static_cast<LuMouseEvent*>(event));
    else if (c == LuMouseWheelEvent::staticClass())
        wheelEvent(item, static_cast<LuMouseWheelEvent*>(event));
    else if (c == LuMouseMoveEvent::staticClass())
        mouseMoveEvent(item, static_cast<LuMouseMoveEvent*>(event));
    else if (c == LuMouseDbClickEvent::staticClass())
        mouseDoubleClickEvent(item, static_cast<LuMouseEvent*>(event));
    else if (c == LuMouseClickedEvent::staticClass())
        mouseClickedEvent(item, static_cast<LuMouseEvent*>(event));
    else if (c == LuKeyDownEvent::staticClass())
        keyDownEvent(item, static_cast<LuKeyEvent*>(event));
    else if (c == LuKeyUpEvent::staticClass())
        keyUpEvent(item, static_cast<LuKeyEvent*>(event));
    else if (c == LuCharEvent::staticClass())
        charEvent(item, static_cast<LuCharEvent*>(event));
    else if (c == LuHoverEnterEvent::staticClass())
        hoverEnterEvent(item, event);
    else if (c == LuHoverLeaveEvent::staticClass())
        hoverLeaveEvent(item, event);
    else if (c == LuFocusInEvent::staticClass())
        focusInEvent(item, event);
    else if (c == LuFocusOutEvent::staticClass())
        focusOutEvent(item, event);
    else if (c == LuDragStartEvent::staticClass())
        dragStartEvent(item, static_cast<LuSceneDragEvent*>(event));
    else if (c == LuDragMoveEvent::staticClass())
        dragMoveEvent(item, static_cast<LuSceneDragEvent*>(event));
    else if (c == LuDragEndEvent::staticClass())
        dragEndEvent(item, static_cast<LuSceneDragEvent*>(event));
}

// The defaults from here on are empty: they neither accept the event nor change the item.
void LuDefaultItemEventHandler::mouseDownEvent(LuGraphicsItem*, LuMouseEvent*)
{}
void LuDefaultItemEventHandler::mouseUpEvent(LuGraphicsItem*, LuMouseEvent*)
{}
void LuDefaultItemEventHandler::wheelEvent(LuGraphicsItem*, LuMouseWheelEvent*)
{}
void LuDefaultItemEventHandler::mouseMoveEvent(LuGraphicsItem*, LuMouseMoveEvent*)
{}
void LuDefaultItemEventHandler::mouseDoubleClickEvent(LuGraphicsItem*, LuMouseEvent*)
{}
void LuDefaultItemEventHandler::mouseClickedEvent(LuGraphicsItem*, LuMouseEvent*)
{}
void LuDefaultItemEventHandler::keyDownEvent(LuGraphicsItem*, LuKeyEvent*)
{}
void LuDefaultItemEventHandler::keyUpEvent(LuGraphicsItem*, LuKeyEvent*)
{}
void LuDefaultItemEventHandler::charEvent(LuGraphicsItem*, LuCharEvent*)
{}
void LuDefaultItemEventHandler::hoverEnterEvent(LuGraphicsItem*, LuEvent*)
{}
void LuDefaultItemEventHandler::hoverLeaveEvent(LuGraphicsItem*, LuEvent*)
{}
void LuDefaultItemEventHandler::focusInEvent(LuGraphicsItem*, LuEvent*)
{}
void LuDefaultItemEventHandler::focusOutEvent(LuGraphicsItem*, LuEvent*)
{}
void LuDefaultItemEventHandler::dragStartEvent(LuGraphicsItem*, LuSceneDragEvent*)
{}
void LuDefaultItemEventHandler::dragMoveEvent(LuGraphicsItem*, LuSceneDragEvent*)
{}
void LuDefaultItemEventHandler::dragEndEvent(LuGraphicsItem*, LuSceneDragEvent*)
{}
