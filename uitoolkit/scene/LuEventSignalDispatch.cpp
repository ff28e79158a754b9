#include "uitoolkit/scene/LuEventSignalDispatch.h"

#include <algorithm>

LU_IMPLEMENT_CLASS(LuEventSignalDispatch, LuRttiObject, luTag('L', 'u', 'E', 'S'))

void LuEventSignalDispatch::connect(const LuClassRecord* eventClass, LuRttiObject* receiver, Thunk thunk)
{
    if (!eventClass || !receiver || !thunk) return;
    slots_[eventClass].push_back(Slot{LuGuardedPtr<LuRttiObject>(receiver), std::move(thunk)});
}

void LuEventSignalDispatch::disconnect(LuRttiObject* receiver)
{
    for (auto& entry : slots_) {
        auto& v = entry.second;
        v.erase(std::remove_if(v.begin(), v.end(), [receiver](const Slot& s) { return s.receiver.get() == receiver; }),
                v.end());
    }
}

bool LuEventSignalDispatch::dispatch(LuEvent* event)
{
    auto it = slots_.find(event->classRecord());
    if (it == slots_.end()) return event->isAccepted();
    // A copy: a slot may connect, disconnect or destroy receivers while the list runs.
    std::vector<Slot> list = it->second;
    LuGuardedPtr<LuEventSignalDispatch> self(this);
    for (Slot& s : list) {
        if (!self) break; // a receiver destroyed the widget and its signals
        if (LuRttiObject* r = s.receiver.get()) s.thunk(r, event);
    }
    return event->isAccepted();
}

size_t LuEventSignalDispatch::slotCount(const LuClassRecord* eventClass) const
{
    auto it = slots_.find(eventClass);
    return it == slots_.end() ? 0 : it->second.size();
}
