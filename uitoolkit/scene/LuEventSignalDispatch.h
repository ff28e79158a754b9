// Widget signals: a receiver connects one of its member functions to an event class; when
// such an event reaches the widget, every connected receiver still alive runs, in the order
// of connection. Receivers are held by guarded pointers, never owned: a destroyed receiver's
// slot is skipped.
#pragma once
#include <functional>
#include <map>
#include <vector>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/core/LuRtti.h"
#include "uitoolkit/scene/LuEvent.h"

class LuEventSignalDispatch : public LuRttiObject {
    LU_DECLARE_CLASS(LuEventSignalDispatch)
    using Thunk = std::function<void(LuRttiObject* receiver, LuEvent* event)>;

    // Connects receiver->fn for events of class E (fn takes E* or a base of it).
    template <class E, class R, class A>
    void connect(R* receiver, void (R::*fn)(A*))
    {
        connect(E::staticClass(), receiver,
                [fn](LuRttiObject* r, LuEvent* e) { (static_cast<R*>(r)->*fn)(static_cast<A*>(static_cast<E*>(e))); });
    }
    void connect(const LuClassRecord* eventClass, LuRttiObject* receiver, Thunk thunk);
    // Drops every slot of the receiver.
    void disconnect(LuRttiObject* receiver);
    // Runs the slots of the event's class; returns whether the event ended up accepted.
    bool dispatch(LuEvent* event);
    size_t slotCount(const LuClassRecord* eventClass) const;

private:
    struct Slot {
        LuGuardedPtr<LuRttiObject> receiver;
        Thunk thunk;
    };
    std::map<const LuClassRecord*, std::vector<Slot>> slots_;
};
