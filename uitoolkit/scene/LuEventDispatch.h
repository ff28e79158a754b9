// Event dispatch: view, then scene, then the target item and up through its parents (or down
// through its children for events marked Downwards).
#pragma once
#include "uitoolkit/core/LuGeometry.h"

class LuEvent;
class LuEventHandler;
class LuGraphicsItem;
class LuGraphicsScene;
class LuRttiObject;

// The whole dispatch of an event sent to a view: the view's handler (owner `view`, may be
// null), then the scene with the event mapped by viewToScene. Returns whether it was accepted.
bool luSendEvent(LuRttiObject* view, LuEventHandler* viewHandler, LuGraphicsScene* scene,
                 const LuTransform& viewToScene, LuEvent* event);
// The scene's part: its handler, then (unless the handler routed the event itself) the
// target item the event names.
bool luSendToScene(LuGraphicsScene* scene, LuEvent* event);
// Delivery starting at the item. When an item's handler accepts, the scene is told with an
// LuEventAcceptedEvent.
bool luSendToItem(LuGraphicsItem* item, LuEvent* event);
