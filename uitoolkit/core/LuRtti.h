// The toolkit's own type system: one class record per class (name, base, four-character tag,
// factory, instance size), a process-wide registry by name and by id, and LuRttiObject, the
// root of every toolkit class. Instances are allocated from the memory pool.
//
// A class declares itself with LU_DECLARE_CLASS(Cls) in its body and defines its record with
// LU_IMPLEMENT_CLASS(Cls, Base, tag) (or LU_IMPLEMENT_ABSTRACT_CLASS for classes without a
// factory) in one source file; that also registers the class during static initialisation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

#include "uitoolkit/core/LuMemPool.h"
#include "uitoolkit/core/LuString.h"

class LuRttiObject;

using LuFactory = LuRttiObject* (*)();

struct LuClassRecord {
    LuString name;
    const LuClassRecord* base = nullptr; // null only for LuRttiObject
    uint32_t id = 0;
    LuFactory factory = nullptr; // null for abstract classes
    uint32_t instanceSize = 0;
};

// A four-character tag, first character in the highest byte.
constexpr uint32_t luTag(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(d));
}

class LuClassRegistry {
public:
    static LuClassRegistry& instance();

    bool containsName(const LuString& name) const { return byName_.count(name) != 0; }
    bool containsId(uint32_t id) const { return byId_.count(id) != 0; }
    const LuClassRecord* findById(uint32_t id) const;
    const LuClassRecord* findByName(const LuString& name) const;
    // Does nothing when the name is registered already; otherwise, when the id is free, both
    // maps get the record.
    void insert(const LuClassRecord* record, const LuString& name, uint32_t id);

private:
    LuClassRegistry() = default;
    std::map<LuString, const LuClassRecord*> byName_;
    std::map<uint32_t, const LuClassRecord*> byId_;
};

// Creates a class record (never freed). A tag of 0 takes the next sequential id (from 1).
// The record is inserted in the registry when its id is not 0 and not registered yet.
const LuClassRecord* luMakeClassRecord(const wchar_t* name, uint32_t tag, LuFactory factory, const LuClassRecord* base,
                                       uint32_t instanceSize);
// Static-initialisation registration: inserts the record when its name is missing.
bool luRegisterClass(const LuClassRecord* record);

// A new instance through the class's factory (pool memory, default construction, no parent);
// null for abstract classes.
LuRttiObject* luCreate(const LuClassRecord* record);
// True when `record` is the object's class or one of its bases.
bool luIsKindOf(const LuRttiObject* object, const LuClassRecord* record);
// True when `derived` is `record` or derives from it.
bool luInherits(const LuClassRecord* derived, const LuClassRecord* record);
LuRttiObject* luCast(LuRttiObject* object, const LuClassRecord* record);

class LuRttiObject {
public:
    LuRttiObject() = default;
    LuRttiObject(const LuRttiObject&) = delete;
    LuRttiObject& operator=(const LuRttiObject&) = delete;

    // First virtual operation: the object's class record.
    virtual const LuClassRecord* classRecord() const;
    // Second: the destroying operation. `delete` runs it and returns the memory to the pool;
    // every guarded pointer to the object reads null from then on.
    virtual ~LuRttiObject();

    static const LuClassRecord* staticClass();
    bool isKindOf(const LuClassRecord* record) const { return luIsKindOf(this, record); }
    template <class T>
    T* as()
    {
        return isKindOf(T::staticClass()) ? static_cast<T*>(this) : nullptr;
    }
    template <class T>
    const T* as() const
    {
        return isKindOf(T::staticClass()) ? static_cast<const T*>(this) : nullptr;
    }

    static void* operator new(size_t size) { return mp_alloc(size); }
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) { mp_free(p); }
    static void operator delete(void*, void*) noexcept {}
};

#define LU_WIDEN_(x) L##x
#define LU_WIDEN(x) LU_WIDEN_(x)

#define LU_DECLARE_CLASS(Cls)                                                                                          \
public:                                                                                                                \
    static const LuClassRecord* staticClass();                                                                         \
    const LuClassRecord* classRecord() const override;                                                                 \
    static Cls* cast(LuRttiObject* o)                                                                                  \
    {                                                                                                                  \
        return o && o->isKindOf(staticClass()) ? static_cast<Cls*>(o) : nullptr;                                       \
    }                                                                                                                  \
    static const Cls* cast(const LuRttiObject* o)                                                                      \
    {                                                                                                                  \
        return o && o->isKindOf(staticClass()) ? static_cast<const Cls*>(o) : nullptr;                                 \
    }                                                                                                                  \
                                                                                                                       \
public:

#define LU_IMPLEMENT_CLASS_WITH_FACTORY_(Cls, Base, tag, factory)                                                      \
    const LuClassRecord* Cls::staticClass()                                                                            \
    {                                                                                                                  \
        static const LuClassRecord* record =                                                                           \
            luMakeClassRecord(LU_WIDEN(#Cls), tag, factory, Base::staticClass(), sizeof(Cls));                         \
        return record;                                                                                                 \
    }                                                                                                                  \
    const LuClassRecord* Cls::classRecord() const                                                                      \
    {                                                                                                                  \
        return staticClass();                                                                                          \
    }                                                                                                                  \
    static const bool Cls##_luRegistered = luRegisterClass(Cls::staticClass());

#define LU_IMPLEMENT_CLASS(Cls, Base, tag)                                                                             \
    static LuRttiObject* Cls##_luFactory()                                                                             \
    {                                                                                                                  \
        return new Cls();                                                                                              \
    }                                                                                                                  \
    LU_IMPLEMENT_CLASS_WITH_FACTORY_(Cls, Base, tag, &Cls##_luFactory)

#define LU_IMPLEMENT_ABSTRACT_CLASS(Cls, Base, tag) LU_IMPLEMENT_CLASS_WITH_FACTORY_(Cls, Base, tag, nullptr)
