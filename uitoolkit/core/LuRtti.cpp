/*
 * Builds class records, keeps them findable by name and id, and answers inheritance questions by
 * walking base pointers. A record is created on the first staticClass() call, which tries to
 * insert it; luRegisterClass then checks that the name leads back to it. Casts and kind tests
 * compare record addresses and never consult the registry.
 */
#include "uitoolkit/core/LuRtti.h"

#include "uitoolkit/core/LuGuardedPtr.h"

LuClassRegistry& LuClassRegistry::instance()
{
    // Never destroyed: records are looked up during static destruction too.
    static LuClassRegistry* registry = new LuClassRegistry();
    return *registry;
}

const LuClassRecord* LuClassRegistry::findById(uint32_t id) const
{
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

const LuClassRecord* LuClassRegistry::findByName(const LuString& name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

void LuClassRegistry::insert(const LuClassRecord* record, const LuString& name, uint32_t id)
{
    // Both checks precede both writes, so a record enters both maps or neither, and the first
    // holder of a name or id keeps it.
    if (byName_.count(name)) return;
    if (byId_.count(id)) return;
    byName_[name] = record;
    byId_[id] = record;
}

const LuClassRecord* luMakeClassRecord(const wchar_t* name, uint32_t tag, LuFactory factory, const LuClassRecord* base,
                                       uint32_t instanceSize)
{
    static uint32_t nextId = 1;
    auto* record = new LuClassRecord();
    record->name = LuString(name);
    record->base = base;
    record->id = tag ? tag : nextId++;
    record->factory = factory;
    record->instanceSize = instanceSize;
    LuClassRegistry& registry = LuClassRegistry::instance();
    // A record whose id is taken is still returned and works for inheritance tests, but lookups
    // won't find it.
    if (record->id != 0 && !registry.containsId(record->id)) registry.insert(record, record->name, record->id);
    return record;
}

bool luRegisterClass(const LuClassRecord* record)
{
    if (!record) return false;
    LuClassRegistry& registry = LuClassRegistry::instance();
    if (!registry.containsName(record->name)) registry.insert(record, record->name, record->id);
    // False when another record already owns the name or the id.
    return registry.findByName(record->name) == record;
}

LuRttiObject* luCreate(const LuClassRecord* record)
{
    return record && record->factory ? record->factory() : nullptr;
}

bool luInherits(const LuClassRecord* derived, const LuClassRecord* record)
{
    // The walk ends at the root's null base, so a null on either side yields false.
    for (const LuClassRecord* r = derived; r; r = r->base)
        if (r == record) return true;
    return false;
}

bool luIsKindOf(const LuRttiObject* object, const LuClassRecord* record)
{
    return object && record && luInherits(object->classRecord(), record);
}

LuRttiObject* luCast(LuRttiObject* object, const LuClassRecord* record)
{
    return luIsKindOf(object, record) ? object : nullptr;
}

const LuClassRecord* LuRttiObject::staticClass()
{
    static const LuClassRecord* record =
        luMakeClassRecord(L"LuRttiObject", luTag('L', 'u', 'R', 'O'), nullptr, nullptr, sizeof(LuRttiObject));
    return record;
}

const LuClassRecord* LuRttiObject::classRecord() const
{
    return staticClass();
}

LuRttiObject::~LuRttiObject()
{
    // Base destructors run last, so derived cleanup is finished here while the memory is still
    // allocated.
    luGuardObjectDestroyed(this);
}

static const bool LuRttiObject_luRegistered = luRegisterClass(LuRttiObject::staticClass());
