/*
 * Tests class records, the registry, creation by record, casts and guarded pointers on a small
 * family of classes. The declare macro gives a class its static record and the implement macros at
 * file scope register it before main, so the tests can look classes up at once. The registry
 * belongs to the whole process, which is why refused registrations are checked for leaving
 * existing entries alone. The guard tests count relative to a starting value, as other guards may
 * exist.
 */
#include <gtest/gtest.h>

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/core/LuRtti.h"

namespace {

// The pure virtual corners() makes this class abstract, so it is registered with the macro that
// supplies no factory.
class RtShape : public LuRttiObject {
    LU_DECLARE_CLASS(RtShape)
    virtual int corners() const = 0;
};
class RtSquare : public RtShape {
    LU_DECLARE_CLASS(RtSquare)
    int corners() const override { return 4; }
    // A non-zero initial value, so that reading 7 after luCreate proves the constructor ran.
    int side = 7;
};
// The payload pushes the instance past 256 bytes, the largest pooled request, so creating and
// deleting it exercises the heap path.
class RtBox : public RtSquare {
    LU_DECLARE_CLASS(RtBox)
    char payload[300] = {};
};
// Shares just the root with RtShape and serves as the failing case for casts.
class RtOther : public LuRttiObject {
    LU_DECLARE_CLASS(RtOther)
};
// Two classes registered with tag 0, like the event classes.
class RtEventA : public LuRttiObject {
    LU_DECLARE_CLASS(RtEventA)
};
class RtEventB : public LuRttiObject {
    LU_DECLARE_CLASS(RtEventB)
};

} // namespace

// A non-zero tag becomes the record's id and must be unique: a class whose id is taken does not
// enter the registry.
LU_IMPLEMENT_ABSTRACT_CLASS(RtShape, LuRttiObject, luTag('R', 't', 'S', 'h'))
LU_IMPLEMENT_CLASS(RtSquare, RtShape, luTag('R', 't', 'S', 'q'))
LU_IMPLEMENT_CLASS(RtBox, RtSquare, luTag('R', 't', 'B', 'x'))
LU_IMPLEMENT_CLASS(RtOther, LuRttiObject, luTag('R', 't', 'O', 't'))
LU_IMPLEMENT_CLASS(RtEventA, LuRttiObject, 0)
LU_IMPLEMENT_CLASS(RtEventB, LuRttiObject, 0)

namespace {

TEST(Rtti, ClassesAreRegisteredBeforeMainByNameAndTag)
{
    LuClassRegistry& reg = LuClassRegistry::instance();
    const LuClassRecord* sq = reg.findByName(L"RtSquare");
    ASSERT_EQ(sq, RtSquare::staticClass());
    EXPECT_EQ(reg.findById(luTag('R', 't', 'S', 'q')), sq);
    // The base links lead from RtSquare over RtShape to LuRttiObject and end in null at the root.
    EXPECT_EQ(sq->base, RtShape::staticClass());
    EXPECT_EQ(sq->base->base, LuRttiObject::staticClass());
    EXPECT_EQ(LuRttiObject::staticClass()->base, nullptr);
    EXPECT_EQ(sq->instanceSize, sizeof(RtSquare));
    EXPECT_EQ(RtShape::staticClass()->factory, nullptr);
    EXPECT_EQ(reg.findByName(L"LuRttiObject"), LuRttiObject::staticClass());
}

TEST(Rtti, TagZeroTakesSequentialIds)
{
    uint32_t a = RtEventA::staticClass()->id;
    uint32_t b = RtEventB::staticClass()->id;
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    // Statics of one source file are initialised in order of definition, so no other class takes
    // an id between these two. The test accepts either counting direction.
    EXPECT_EQ(a > b ? a - b : b - a, 1u); // the two were created one after the other
    EXPECT_EQ(LuClassRegistry::instance().findById(a), RtEventA::staticClass());
    EXPECT_EQ(LuClassRegistry::instance().findById(b), RtEventB::staticClass());
}

TEST(Rtti, RegisteringAKnownNameChangesNothing)
{
    LuClassRegistry& reg = LuClassRegistry::instance();
    // Making a record already tries to register it, hence the lookups before the explicit
    // luRegisterClass, which then returns false.
    const LuClassRecord* dup = luMakeClassRecord(L"RtSquare", luTag('D', 'u', 'p', '1'), nullptr, nullptr, 4);
    EXPECT_EQ(reg.findByName(L"RtSquare"), RtSquare::staticClass());
    EXPECT_FALSE(reg.containsId(luTag('D', 'u', 'p', '1')));
    EXPECT_FALSE(luRegisterClass(dup));
    EXPECT_EQ(reg.findByName(L"RtSquare"), RtSquare::staticClass());
    // A new name with a taken id is not inserted either.
    const LuClassRecord* clash = luMakeClassRecord(L"RtClash", luTag('R', 't', 'S', 'q'), nullptr, nullptr, 4);
    // The name is free but the id belongs to RtSquare. Entering the name alone would let the two
    // lookups disagree.
    EXPECT_FALSE(reg.containsName(L"RtClash"));
    EXPECT_EQ(reg.findById(luTag('R', 't', 'S', 'q')), RtSquare::staticClass());
    (void)clash;
}

TEST(Rtti, CreateKindOfAndCast)
{
    LuRttiObject* o = luCreate(LuClassRegistry::instance().findByName(L"RtBox"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->classRecord(), RtBox::staticClass());
    struct Case {
        const LuClassRecord* record;
        bool kind;
    } cases[] = {{LuRttiObject::staticClass(), true}, {RtShape::staticClass(), true},  {RtSquare::staticClass(), true},
                 {RtBox::staticClass(), true},        {RtOther::staticClass(), false}, {nullptr, false}};
    // The null record is part of the table: it must give false and a null cast.
    for (const Case& c : cases) {
        EXPECT_EQ(luIsKindOf(o, c.record), c.kind);
        EXPECT_EQ(luCast(o, c.record) != nullptr, c.kind);
    }
    RtSquare* sq = RtSquare::cast(o);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(sq->corners(), 4);
    EXPECT_EQ(sq->side, 7);
    EXPECT_EQ(RtOther::cast(o), nullptr);
    EXPECT_EQ(RtOther::cast(static_cast<LuRttiObject*>(nullptr)), nullptr);
    // Without a factory there is nothing to call, so the result is null.
    EXPECT_EQ(luCreate(RtShape::staticClass()), nullptr);
    delete o; // a block above the pool's largest size: from the heap
}

TEST(Rtti, SmallInstancesLiveInThePool)
{
    LuRttiObject* o = luCreate(RtSquare::staticClass());
    EXPECT_TRUE(mp_isPoolBlock(o));
    // The block is rounded up to its size class and may exceed the object.
    EXPECT_GE(mp_size(o), sizeof(RtSquare));
    delete o;
}

TEST(GuardedPtr, ReadsNullOnceTheObjectIsDestroyed)
{
    size_t base = luGuardCount();
    auto* obj = new RtSquare();
    LuGuardedPtr<RtSquare> a(obj);
    LuGuardedPtr<RtSquare> b = a;
    LuGuardedPtr<RtSquare> c;
    c = obj;
    // a, b and c were bound by pointer, by copy and by assignment, yet they share a guard.
    EXPECT_EQ(luGuardCount(), base + 1); // one guard per object
    EXPECT_EQ(a.get(), obj);
    EXPECT_EQ(c->side, 7);
    delete obj;
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_FALSE(c);
    // The count drops with the object, although a, b and c are still in scope.
    EXPECT_EQ(luGuardCount(), base);
    // A new object at the same address gets a fresh guard: old pointers stay null.
    auto* again = new RtSquare();
    // The allocator may well return the address just released. If guards were matched by address
    // alone, a would come back to life here.
    LuGuardedPtr<RtSquare> d(again);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(d.get(), again);
    delete again;
}

TEST(GuardedPtr, LastReleaseOfALiveObjectsGuardDropsIt)
{
    size_t base = luGuardCount();
    RtOther obj;
    {
        LuGuardedPtr<RtOther> a(&obj);
        LuGuardedPtr<RtOther> b(&obj);
        EXPECT_EQ(luGuardCount(), base + 1);
    }
    // obj is still alive; its guard went away with the last pointer, so objects that were once
    // watched leave nothing behind.
    EXPECT_EQ(luGuardCount(), base);
}

} // namespace
