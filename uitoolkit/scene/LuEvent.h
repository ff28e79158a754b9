// The root of every toolkit event. Events are toolkit classes registered with tag 0, so each
// event class gets a sequential id. An event carries a flags word (bit 0 accepted, bit 1
// delivered downwards to children instead of upwards to parents), its current target and two
// depth counters: how many parents (bubbling) or children it has passed.
#pragma once
#include "uitoolkit/core/LuRtti.h"

class LuEvent : public LuRttiObject {
    LU_DECLARE_CLASS(LuEvent)
    enum Flag : uint32_t { Accepted = 1, Downwards = 2, Routed = 4 };

    LuEvent() = default;

    bool isAccepted() const { return (flags & Accepted) != 0; }
    void accept() { flags |= Accepted; }
    void ignore() { flags &= ~Accepted; }
    bool isDownwards() const { return (flags & Downwards) != 0; }
    void setDownwards(bool on) { flags = on ? (flags | Downwards) : (flags & ~Downwards); }

    uint32_t flags = 0;
    LuRttiObject* target = nullptr;
    int parentDepth = 0; // parents passed while bubbling up
    int childDepth = 0;  // children passed while travelling down
};
