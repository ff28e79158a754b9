// Guarded pointers: references to toolkit objects that read null once the object is
// destroyed. A process-wide map goes from object address to a counted guard record; the
// object's destructor clears the record, and the last guarded pointer frees it.
// Guards belong to the main thread (no lock).
#pragma once
#include "uitoolkit/core/LuRtti.h"

struct LuGuardRecord {
    LuRttiObject* object;
    int refs;
};

// The guard of a live object with its count raised by one (created on first request).
LuGuardRecord* luGuardAcquire(LuRttiObject* object);
void luGuardRelease(LuGuardRecord* guard);
// Called by ~LuRttiObject.
void luGuardObjectDestroyed(LuRttiObject* object);
// Number of objects that have a guard (for tests).
size_t luGuardCount();

template <class T>
class LuGuardedPtr {
public:
    LuGuardedPtr() = default;
    LuGuardedPtr(T* object) : guard_(object ? luGuardAcquire(object) : nullptr) {}
    LuGuardedPtr(const LuGuardedPtr& o) : guard_(o.guard_)
    {
        if (guard_) ++guard_->refs;
    }
    ~LuGuardedPtr()
    {
        if (guard_) luGuardRelease(guard_);
    }
    LuGuardedPtr& operator=(const LuGuardedPtr& o)
    {
        if (o.guard_) ++o.guard_->refs;
        if (guard_) luGuardRelease(guard_);
        guard_ = o.guard_;
        return *this;
    }
    LuGuardedPtr& operator=(T* object) { return *this = LuGuardedPtr(object); }

    T* get() const { return guard_ && guard_->object ? static_cast<T*>(guard_->object) : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool isNull() const { return get() == nullptr; }

private:
    LuGuardRecord* guard_ = nullptr;
};
