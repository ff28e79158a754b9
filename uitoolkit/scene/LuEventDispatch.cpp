#include "uitoolkit/scene/LuEventDispatch.h"

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuEventHandler.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

bool luSendEvent(LuRttiObject* view, LuEventHandler* viewHandler, LuGraphicsScene* scene,
                 const LuTransform& viewToScene, LuEvent* event)
{
    if (!event) return false;
    event->target = view;
    if (viewHandler && viewHandler->handle(view, event)) return true;
    if (!scene) return false;
    if (LuSceneEvent* se = LuSceneEvent::cast(event)) se->mapToScene(viewToScene);
    return luSendToScene(scene, event);
}

bool luSendToScene(LuGraphicsScene* scene, LuEvent* event)
{
    if (!scene || !event) return false;
    LuGuardedPtr<LuGraphicsScene> alive(scene);
    event->target = scene;
    if (LuSceneEventHandler* h = scene->eventHandler()) {
        if (h->handle(scene, event)) return true;
    }
    if (event->flags & LuEvent::Routed) return event->isAccepted();
    LuSceneEvent* se = LuSceneEvent::cast(event);
    if (!se || !alive) return false;
    LuGraphicsItem* item = se->targetItem(scene);
    if (!item) return false;
    return luSendToItem(item, event);
}

namespace {

void tellScene(LuGraphicsScene* scene, LuEvent* event)
{
    if (!scene || !scene->eventHandler() || LuEventAcceptedEvent::cast(event)) return;
    LuEventAcceptedEvent told;
    told.accepted = event;
    scene->eventHandler()->handle(scene, &told);
}

// Offers the event to one item's handler; true when accepted.
bool offer(LuGraphicsItem* item, LuEvent* event, LuSceneEvent* se, bool passed, uint32_t passFlag)
{
    LuItemEventHandler* h = item->eventHandler();
    if (!h) return false;
    if (se && !se->deliverableTo(item)) return false;
    if (passed && !(h->handlerFlags() & passFlag)) return false;
    event->target = item;
    if (se) se->mapToItem(item);
    LuGuardedPtr<LuGraphicsItem> alive(item);
    LuGraphicsScene* scene = item->scene();
    LuGuardedPtr<LuGraphicsScene> sceneAlive(scene);
    if (!h->handle(item, event)) return false;
    if (sceneAlive) tellScene(scene, event);
    return true;
}

bool sendDown(LuGraphicsItem* item, LuEvent* event, LuSceneEvent* se, int depth)
{
    event->childDepth = depth;
    if (offer(item, event, se, depth > 0, LuEventHandler::TakesFromParents)) return true;
    LuGuardedPtr<LuGraphicsItem> alive(item);
    std::vector<LuGraphicsItem*> children = item->childItems();
    for (LuGraphicsItem* c : children) {
        if (!alive) return false;
        if (sendDown(c, event, se, depth + 1)) return true;
    }
    return false;
}

} // namespace

bool luSendToItem(LuGraphicsItem* item, LuEvent* event)
{
    if (!item || !event) return false;
    LuSceneEvent* se = LuSceneEvent::cast(event);
    if (event->isDownwards()) return sendDown(item, event, se, 0);
    event->parentDepth = 0;
    LuGuardedPtr<LuGraphicsItem> cur(item);
    while (cur) {
        LuGraphicsItem* it = cur.get();
        if (offer(it, event, se, event->parentDepth > 0, LuEventHandler::TakesBubbling)) return true;
        if (se && !se->bubbles()) return false;
        if (!cur) return false;
        cur = it->parentItem();
        ++event->parentDepth;
    }
    return false;
}
