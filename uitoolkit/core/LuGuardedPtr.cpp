/*
 * Keeps one counted record per guarded object, found by address. A record can outlive its object:
 * destruction clears its pointer and removes the map entry, and the last release deletes it.
 */
#include "uitoolkit/core/LuGuardedPtr.h"

#include <unordered_map>

namespace {
std::unordered_map<LuRttiObject*, LuGuardRecord*>& guardMap()
{
    // Allocated and not deleted, so guards released during static destruction still find the map.
    static auto* map = new std::unordered_map<LuRttiObject*, LuGuardRecord*>();
    return *map;
}
} // namespace

LuGuardRecord* luGuardAcquire(LuRttiObject* object)
{
    auto& map = guardMap();
    auto it = map.find(object);
    if (it != map.end()) {
        ++it->second->refs;
        return it->second;
    }
    auto* g = new LuGuardRecord{object, 1};
    map.emplace(object, g);
    return g;
}

void luGuardRelease(LuGuardRecord* guard)
{
    if (--guard->refs > 0) return;
    // A null object means the entry went when the object was destroyed; its address may since
    // belong to another object.
    if (guard->object) guardMap().erase(guard->object);
    delete guard;
}

void luGuardObjectDestroyed(LuRttiObject* object)
{
    auto& map = guardMap();
    if (map.empty()) return;
    auto it = map.find(object);
    if (it == map.end()) return;
    it->second->object = nullptr;
    map.erase(it);
}

size_t luGuardCount()
{
    return guardMap().size();
}
