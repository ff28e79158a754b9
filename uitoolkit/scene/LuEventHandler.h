// Event handlers: a map from event class to the callbacks connected for it, run in the order
// of connection, then the handler's own default handling when no callback accepted the event.
// Flags: bit 0 takes events that bubble up from children, bit 1 takes events passed down from
// parents, bit 2 enabled. View, scene and item handlers are the three kinds; the default
// handlers (LuDefault*EventHandler) add the toolkit's standard behaviour.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "uitoolkit/core/LuRtti.h"
#include "uitoolkit/scene/LuEvent.h"

class LuGraphicsItem;

// A callback gets the handler's owner (view, scene or item) and the event; it accepts the
// event with event->accept(). Plain functions and lambdas both fit.
using LuEventCallback = std::function<void(LuRttiObject* owner, LuEvent* event)>;

class LuEventHandler : public LuRttiObject {
    LU_DECLARE_CLASS(LuEventHandler)
    enum Flag : uint32_t { TakesBubbling = 1, TakesFromParents = 2, Enabled = 4 };

    LuEventHandler() = default;
    ~LuEventHandler() override = default;

    // Callbacks for exactly this event class.
    void connect(const LuClassRecord* eventClass, LuEventCallback callback);
    template <class E>
    void connect(LuEventCallback callback)
    {
        connect(E::staticClass(), std::move(callback));
    }

    uint32_t handlerFlags() const { return flags_; }
    void setHandlerFlag(uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    bool isEnabled() const { return (flags_ & Enabled) != 0; }

    // Runs the callbacks of the event's class, then defaultEvent when none accepted.
    // Returns whether the event is accepted. A disabled handler does nothing.
    bool handle(LuRttiObject* owner, LuEvent* event);

protected:
    // The handler's own handling; the base does nothing.
    virtual void defaultEvent(LuRttiObject* owner, LuEvent* event);

private:
    std::map<const LuClassRecord*, std::vector<LuEventCallback>> callbacks_;
    uint32_t flags_ = TakesBubbling | Enabled;
};

class LuViewEventHandler : public LuEventHandler {
    LU_DECLARE_CLASS(LuViewEventHandler)
};

class LuSceneEventHandler : public LuEventHandler {
    LU_DECLARE_CLASS(LuSceneEventHandler)
};

class LuItemEventHandler : public LuEventHandler {
    LU_DECLARE_CLASS(LuItemEventHandler)
    // The item's enabled state changed (widgets show their disabled state here).
    virtual void itemEnabledChanged(LuGraphicsItem* item, bool enabled);
};
