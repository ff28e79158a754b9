/*
 * Keeps scalars as raw bytes in the two value words and geometry in a pool block whose address
 * sits in the low word. The factories write through setInline or setBlock, and both call clear()
 * so that an old block is freed before the words are overwritten. The typed getters first go
 * through is(), so a mismatch returns a default without reading the stored value. Copying
 * duplicates the block, which leaves each variant free to release its own. Addresses are held in
 * 32 bits, so the code relies on a 32-bit process.
 */
#include "uitoolkit/core/LuVariant.h"

#include <cstring>

#include "uitoolkit/core/LuMemPool.h"

// Gives the byte count used to copy and compare a block. A new block type needs a case here and a
// number within RectF to Size, the range hasBlock() tests; otherwise its block would be neither
// compared nor freed.
size_t LuVariant::blockSize(uint32_t type)
{
    switch (type) {
    case RectF:
        return sizeof(LuRectF);
    case Rect:
        return sizeof(LuRect);
    case PointF:
        return sizeof(LuPointF);
    case Point:
        return sizeof(LuPoint);
    case SizeF:
        return sizeof(LuSizeF);
    case Size:
        return sizeof(LuSize);
    default:
        return 0;
    }
}

LuVariant::~LuVariant()
{
    clear();
}

// Has to run while the type word still describes the old value, because hasBlock() decides from it
// whether lo_ is an address to free or plain data.
void LuVariant::clear()
{
    if (hasBlock()) mp_free(reinterpret_cast<void*>(static_cast<uintptr_t>(lo_)));
    lo_ = hi_ = 0;
    // The mark outlives the value: a marked RectF goes from 0x4000000B to 0xC0000000.
    typeWord_ = kEmptyBit | (typeWord_ & kKeepBit);
}

// The member initialisers have already made this object empty and unmarked, so the assignment
// finds nothing to free and a copy of a marked variant starts without the mark.
LuVariant::LuVariant(const LuVariant& o)
{
    *this = o;
}

LuVariant& LuVariant::operator=(const LuVariant& o)
{
    // Without this test an inline value would be zeroed by clear() before its words were read from
    // the same object.
    if (this == &o) return *this;
    const uint32_t keep = typeWord_ & kKeepBit;
    if (o.hasBlock()) {
        setBlock(o.type(), o.block(), blockSize(o.type()));
    } else {
        clear();
        lo_ = o.lo_;
        hi_ = o.hi_;
    }
    // Type and empty bit come from the source, the mark from the target: 0x40000004 assigned to an
    // unmarked variant gives 4.
    typeWord_ = (o.typeWord_ & ~kKeepBit) | keep;
    return *this;
}

void LuVariant::setInline(uint32_t type, uint64_t b)
{
    clear();
    lo_ = static_cast<uint32_t>(b);
    hi_ = static_cast<uint32_t>(b >> 32);
    typeWord_ = type | (typeWord_ & kKeepBit);
}

void LuVariant::setBlock(uint32_t type, const void* data, size_t size)
{
    // The copy is taken before clear(), so data may point into the block this variant is about to
    // free.
    void* copy = mp_alloc(size);
    std::memcpy(copy, data, size);
    clear();
    lo_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(copy));
    hi_ = 0;
    typeWord_ = type | (typeWord_ & kKeepBit);
}

namespace {
// Bytes that v does not fill stay zero, and operator== depends on that since it compares both
// words whole. An int8_t of -5 becomes 0xFB, without sign extension.
template <class T>
uint64_t toBits(T v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    return b;
}
template <class T>
T fromBits(uint64_t b)
{
    // Reads back the low bytes that toBits filled, so 0xFB as int8_t is -5 again.
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
} // namespace

LuVariant LuVariant::fromInt8(int8_t v)
{
    LuVariant r;
    r.setInline(Int8, toBits(v));
    return r;
}
LuVariant LuVariant::fromUInt8(uint8_t v)
{
    LuVariant r;
    r.setInline(UInt8, toBits(v));
    return r;
}
LuVariant LuVariant::fromBool(bool v)
{
    LuVariant r;
    r.setInline(Bool, v ? 1 : 0);
    return r;
}
LuVariant LuVariant::fromInt32(int32_t v)
{
    LuVariant r;
    r.setInline(Int32, toBits(v));
    return r;
}
LuVariant LuVariant::fromUInt32(uint32_t v)
{
    LuVariant r;
    r.setInline(UInt32, toBits(v));
    return r;
}
LuVariant LuVariant::fromDouble(double v)
{
    LuVariant r;
    r.setInline(Double, toBits(v));
    return r;
}
LuVariant LuVariant::fromFloat(float v)
{
    LuVariant r;
    r.setInline(Float, toBits(v));
    return r;
}
LuVariant LuVariant::fromInt64(int64_t v)
{
    LuVariant r;
    r.setInline(Int64, toBits(v));
    return r;
}
LuVariant LuVariant::fromUInt64(uint64_t v)
{
    LuVariant r;
    r.setInline(UInt64, v);
    return r;
}
LuVariant LuVariant::fromItem(LuGraphicsItem* v)
{
    LuVariant r;
    r.setInline(Item, reinterpret_cast<uintptr_t>(v));
    return r;
}
LuVariant LuVariant::fromRectF(const LuRectF& v)
{
    LuVariant r;
    r.setBlock(RectF, &v, sizeof v);
    return r;
}
LuVariant LuVariant::fromRect(const LuRect& v)
{
    LuVariant r;
    r.setBlock(Rect, &v, sizeof v);
    return r;
}
LuVariant LuVariant::fromPointF(const LuPointF& v)
{
    LuVariant r;
    r.setBlock(PointF, &v, sizeof v);
    return r;
}
LuVariant LuVariant::fromPoint(const LuPoint& v)
{
    LuVariant r;
    r.setBlock(Point, &v, sizeof v);
    return r;
}
LuVariant LuVariant::fromSizeF(const LuSizeF& v)
{
    LuVariant r;
    r.setBlock(SizeF, &v, sizeof v);
    return r;
}
LuVariant LuVariant::fromSize(const LuSize& v)
{
    LuVariant r;
    r.setBlock(Size, &v, sizeof v);
    return r;
}

// Writes ok on success and on failure alike, so callers need not initialise it.
bool LuVariant::is(uint32_t t, bool* ok) const
{
    bool match = !(typeWord_ & kEmptyBit) && type() == t;
    if (ok) *ok = match;
    return match;
}

int8_t LuVariant::toInt8(bool* ok) const
{
    return is(Int8, ok) ? fromBits<int8_t>(bits()) : 0;
}
uint8_t LuVariant::toUInt8(bool* ok) const
{
    return is(UInt8, ok) ? fromBits<uint8_t>(bits()) : 0;
}
bool LuVariant::toBool(bool* ok) const
{
    return is(Bool, ok) ? (lo_ & 0xFF) != 0 : false;
}
int32_t LuVariant::toInt32(bool* ok) const
{
    return is(Int32, ok) ? fromBits<int32_t>(bits()) : 0;
}
uint32_t LuVariant::toUInt32(bool* ok) const
{
    return is(UInt32, ok) ? lo_ : 0;
}
double LuVariant::toDouble(bool* ok) const
{
    return is(Double, ok) ? fromBits<double>(bits()) : 0.0;
}
float LuVariant::toFloat(bool* ok) const
{
    return is(Float, ok) ? fromBits<float>(bits()) : 0.0f;
}
int64_t LuVariant::toInt64(bool* ok) const
{
    return is(Int64, ok) ? fromBits<int64_t>(bits()) : 0;
}
uint64_t LuVariant::toUInt64(bool* ok) const
{
    return is(UInt64, ok) ? bits() : 0;
}
LuGraphicsItem* LuVariant::toItem(bool* ok) const
{
    return is(Item, ok) ? reinterpret_cast<LuGraphicsItem*>(static_cast<uintptr_t>(lo_)) : nullptr;
}

// The value is copied out of the block, so it stays valid after the variant changes. A Default
// with commas needs its own parentheses, as in toRect, because braces do not stop the preprocessor
// from splitting arguments.
#define LU_VARIANT_BLOCK_GETTER(Fn, T, Tag, Default)                                                                   \
    T LuVariant::Fn(bool* ok) const                                                                                    \
    {                                                                                                                  \
        if (!is(Tag, ok)) return Default;                                                                              \
        T v;                                                                                                           \
        std::memcpy(&v, block(), sizeof v);                                                                            \
        return v;                                                                                                      \
    }
LU_VARIANT_BLOCK_GETTER(toRectF, LuRectF, RectF, LuRectF{})
LU_VARIANT_BLOCK_GETTER(toRect, LuRect, Rect, (LuRect{0, 0, -1, -1}))
LU_VARIANT_BLOCK_GETTER(toPointF, LuPointF, PointF, LuPointF{})
LU_VARIANT_BLOCK_GETTER(toPoint, LuPoint, Point, LuPoint{})
LU_VARIANT_BLOCK_GETTER(toSizeF, LuSizeF, SizeF, LuSizeF{})
LU_VARIANT_BLOCK_GETTER(toSize, LuSize, Size, LuSize{})
#undef LU_VARIANT_BLOCK_GETTER

double LuVariant::toNumber() const
{
    if (typeWord_ & kEmptyBit) return 0.0;
    switch (type()) {
    case Int8:
        return toInt8();
    case UInt8:
        return toUInt8();
    case Bool:
        return toBool() ? 1.0 : 0.0;
    case Int32:
        return toInt32();
    case UInt32:
        return toUInt32();
    case Double:
        return toDouble();
    case Float:
        return toFloat();
    case Int64:
        // A double represents every integer only up to 2^53 in magnitude; larger values may be
        // rounded.
        return static_cast<double>(toInt64());
    case UInt64:
        return static_cast<double>(toUInt64());
    default:
        return toDouble();
    }
}

bool LuVariant::operator==(const LuVariant& o) const
{
    // The mark is masked out, so a marked and an unmarked 1 are equal. Once the type words agree,
    // both sides have a block or neither has, which makes o.block() valid below.
    if ((typeWord_ & ~kKeepBit) != (o.typeWord_ & ~kKeepBit)) return false;
    if (hasBlock()) return std::memcmp(block(), o.block(), blockSize(type())) == 0;
    // Floating-point values are compared by their bits: 0.0 and -0.0 differ, while a NaN equals an
    // identical NaN.
    return lo_ == o.lo_ && hi_ == o.hi_;
}
