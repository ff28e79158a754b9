/*
 * Tests the variant through its factories and getters: the empty state, strict type checks,
 * conversion to a number, the mark bit and ownership of geometry blocks. Where single bits matter
 * the raw type word is compared, in which the low bits are the type, bit 30 the mark and bit 31
 * the empty state.
 */
#include <gtest/gtest.h>

#include "uitoolkit/core/LuMemPool.h"
#include "uitoolkit/core/LuVariant.h"

namespace {

TEST(LuVariant, EmptyValue)
{
    LuVariant v;
    EXPECT_TRUE(v.isEmpty());
    // Bit 31 alone: type 0 and no mark.
    EXPECT_EQ(v.typeWord(), 0x80000000u);
    // Starts out true so that the false below must have been written by the getter.
    bool ok = true;
    EXPECT_EQ(v.toInt32(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(v.toNumber(), 0.0);
    v = LuVariant::fromInt32(3);
    EXPECT_FALSE(v.isEmpty());
    v.clear();
    EXPECT_TRUE(v.isEmpty());
}

// Every getter succeeds only on its own type: each value is read through all getters.
TEST(LuVariant, GettersNeedTheExactType)
{
    // The order follows the type numbers, so that values[t - 1] has type t. The loop below depends
    // on this, and a new type has to be added at its matching place.
    LuVariant values[] = {
        LuVariant::fromInt8(-5),
        LuVariant::fromUInt8(200),
        LuVariant::fromBool(true),
        LuVariant::fromInt32(-7),
        LuVariant::fromUInt32(4000000000u),
        LuVariant::fromDouble(2.5),
        LuVariant::fromFloat(1.5f),
        LuVariant::fromInt64(-(1LL << 40)),
        LuVariant::fromUInt64(~0ULL),
        LuVariant::fromItem(reinterpret_cast<LuGraphicsItem*>(0x1234)),
        LuVariant::fromRectF({1, 2, 3, 4}),
        LuVariant::fromRect({1, 2, 3, 4}),
        LuVariant::fromPointF({1.5, 2.5}),
        LuVariant::fromPoint({3, 4}),
        LuVariant::fromSizeF({5.5, 6.5}),
        LuVariant::fromSize({7, 8}),
    };
    for (uint32_t t = 1; t <= 16; ++t) {
        const LuVariant& v = values[t - 1];
        EXPECT_EQ(v.type(), t);
        bool ok[16];
        // The getters are called in type order as well, so ok[g - 1] belongs to the getter of type
        // g.
        v.toInt8(&ok[0]);
        v.toUInt8(&ok[1]);
        v.toBool(&ok[2]);
        v.toInt32(&ok[3]);
        v.toUInt32(&ok[4]);
        v.toDouble(&ok[5]);
        v.toFloat(&ok[6]);
        v.toInt64(&ok[7]);
        v.toUInt64(&ok[8]);
        v.toItem(&ok[9]);
        v.toRectF(&ok[10]);
        v.toRect(&ok[11]);
        v.toPointF(&ok[12]);
        v.toPoint(&ok[13]);
        v.toSizeF(&ok[14]);
        v.toSize(&ok[15]);
        // Covers all 256 pairs of value and getter; success is expected just on the diagonal.
        for (uint32_t g = 1; g <= 16; ++g) EXPECT_EQ(ok[g - 1], g == t) << "type " << t << " getter " << g;
    }
    // Stored as 0xFB without sign extension, so the sign has to come back from the 8-bit read.
    EXPECT_EQ(values[0].toInt8(), -5);
    EXPECT_EQ(values[1].toUInt8(), 200);
    EXPECT_TRUE(values[2].toBool());
    EXPECT_EQ(values[4].toUInt32(), 4000000000u);
    // Needs both words: the upper one is 0xFFFFFF00 and the lower one 0.
    EXPECT_EQ(values[7].toInt64(), -(1LL << 40));
    EXPECT_EQ(values[8].toUInt64(), ~0ULL);
    // The address is compared as a number and not dereferenced, so it need not belong to an
    // object.
    EXPECT_EQ(values[9].toItem(), reinterpret_cast<LuGraphicsItem*>(0x1234));
    EXPECT_EQ(values[10].toRectF(), (LuRectF{1, 2, 3, 4}));
    EXPECT_EQ(values[11].toRect(), (LuRect{1, 2, 3, 4}));
    EXPECT_EQ(values[15].toSize(), (LuSize{7, 8}));
    // The integer rectangle's failure value is the empty rectangle (0, 0, -1, -1).
    EXPECT_EQ(values[10].toRect(), (LuRect{0, 0, -1, -1}));
    EXPECT_EQ(values[3].toRectF(), (LuRectF{0, 0, 0, 0}));
}

TEST(LuVariant, NumberConvertsNumericTypes)
{
    // Mostly values at the edge of a type. 4294967295 and 2^63 would turn negative if read as
    // signed, and the 64-bit cases are powers of two, which a double holds exactly. Geometry gives
    // 0.
    struct Case {
        LuVariant v;
        double want;
    } cases[] = {
        {LuVariant::fromInt8(-128), -128.0},
        {LuVariant::fromUInt8(255), 255.0},
        {LuVariant::fromBool(true), 1.0},
        {LuVariant::fromInt32(-2147483647 - 1), -2147483648.0},
        {LuVariant::fromUInt32(4294967295u), 4294967295.0},
        {LuVariant::fromDouble(-0.25), -0.25},
        {LuVariant::fromFloat(0.5f), 0.5},
        {LuVariant::fromInt64(-(1LL << 53)), -9007199254740992.0},
        {LuVariant::fromUInt64(1ULL << 63), 9223372036854775808.0},
        {LuVariant::fromRectF({1, 2, 3, 4}), 0.0},
        {LuVariant::fromPoint({3, 4}), 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.toNumber(), c.want) << "type " << c.v.type();
}

TEST(LuVariant, AssignmentKeepsTheMarkBit)
{
    LuVariant marked;
    marked.setKeepBit(true);
    LuVariant plain = LuVariant::fromInt32(1);
    marked = plain;
    EXPECT_TRUE(marked.keepBit());
    EXPECT_EQ(marked.toInt32(), 1);
    // Mark and type Int32 together: the assignment replaced the empty bit and the type but left
    // bit 30.
    EXPECT_EQ(marked.typeWord(), 0x40000000u | 4u);
    LuVariant other = LuVariant::fromDouble(2);
    other.setKeepBit(false);
    marked.setKeepBit(true);
    plain = marked; // the mark does not travel either
    EXPECT_FALSE(plain.keepBit());
    EXPECT_EQ(plain.typeWord(), 4u);
    // A rectangle is stored through the block path, which must preserve the mark just as the
    // inline path does.
    marked = LuVariant::fromRectF({1, 1, 2, 2});
    EXPECT_TRUE(marked.keepBit());
    EXPECT_EQ(marked.type(), 11u);
    // The temporary has no mark, so equality must ignore that bit.
    EXPECT_TRUE(marked == LuVariant::fromRectF({1, 1, 2, 2}));
}

TEST(LuVariant, SeparateValuesAreCopiedNotShared)
{
    LuVariant a = LuVariant::fromRectF({1, 2, 3, 4});
    // b receives its own block, so replacing a's rectangle, which frees a's block, leaves b
    // readable.
    LuVariant b = a;
    a = LuVariant::fromRectF({9, 9, 9, 9});
    EXPECT_EQ(b.toRectF(), (LuRectF{1, 2, 3, 4}));
    EXPECT_EQ(a.toRectF(), (LuRectF{9, 9, 9, 9}));
    b = LuVariant::fromInt32(5); // frees the rectangle
    EXPECT_EQ(b.toInt32(), 5);
    // The types differ, which settles the comparison before any value is read.
    EXPECT_FALSE(a == b);
    LuVariant c = LuVariant::fromSizeF({1, 2});
    // Self-assignment must neither free the block nor lose its content.
    c = c;
    EXPECT_EQ(c.toSizeF(), (LuSizeF{1, 2}));
}

} // namespace
