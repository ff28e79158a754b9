#include "uitoolkit/scene/LuEventHandler.h"

#include "uitoolkit/core/LuGuardedPtr.h"

LU_IMPLEMENT_CLASS(LuEvent, LuRttiObject, 0)
LU_IMPLEMENT_CLASS(LuEventHandler, LuRttiObject, luTag('L', 'u', 'E', 'H'))
LU_IMPLEMENT_CLASS(LuViewEventHandler, LuEventHandler, luTag('L', 'u', 'V', 'H'))
LU_IMPLEMENT_CLASS(LuSceneEventHandler, LuEventHandler, luTag('L', 'u', 'S', 'H'))
LU_IMPLEMENT_CLASS(LuItemEventHandler, LuEventHandler, luTag('L', 'u', 'I', 'H'))

void LuEventHandler::connect(const LuClassRecord* eventClass, LuEventCallback callback)
{
    if (eventClass && callback) callbacks_[eventClass].push_back(std::move(callback));
}

bool LuEventHandler::handle(LuRttiObject* owner, LuEvent* event)
{
    if (!event || !isEnabled()) return false;
    auto it = callbacks_.find(event->classRecord());
    if (it != callbacks_.end()) {
        // A copy: a callback may connect or disconnect while the list runs, or destroy the
        // owner and with it this handler.
        std::vector<LuEventCallback> list = it->second;
        LuGuardedPtr<LuEventHandler> self(this);
        for (auto& cb : list) {
            cb(owner, event);
            if (event->isAccepted()) return true;
            if (!self) return false;
        }
    }
    defaultEvent(owner, event);
    return event->isAccepted();
}

void LuEventHandler::defaultEvent(LuRttiObject*, LuEvent*)
{}

void LuItemEventHandler::itemEnabledChanged(LuGraphicsItem*, bool)
{}
