// LuVariant: a tagged value of three 32-bit words (value or pointer, upper value word, type
// word). The type sits in the low 30 bits of the type word; bit 30 is a caller's mark that
// every assignment leaves as it was; bit 31 with type 0 is the empty value. Rectangles,
// points and sizes live in a separate pool block owned by the variant.
// Typed getters succeed only on an exact type match (no conversion); toNumber converts
// every numeric type to a double.
#pragma once
#include <cstdint>

#include "uitoolkit/core/LuGeometry.h"

class LuGraphicsItem;

class LuVariant {
public:
    enum Type : uint32_t {
        Empty = 0,
        Int8 = 1,
        UInt8 = 2,
        Bool = 3,
        Int32 = 4,
        UInt32 = 5,
        Double = 6,
        Float = 7,
        Int64 = 8,
        UInt64 = 9,
        Item = 10,
        RectF = 11,
        Rect = 12,
        PointF = 13,
        Point = 14,
        SizeF = 15,
        Size = 16,
    };
    static constexpr uint32_t kTypeMask = 0x3FFFFFFF;
    static constexpr uint32_t kKeepBit = 0x40000000;
    static constexpr uint32_t kEmptyBit = 0x80000000;

    LuVariant() = default;
    ~LuVariant();
    LuVariant(const LuVariant& o);
    LuVariant& operator=(const LuVariant& o);

    static LuVariant fromInt8(int8_t v);
    static LuVariant fromUInt8(uint8_t v);
    static LuVariant fromBool(bool v);
    static LuVariant fromInt32(int32_t v);
    static LuVariant fromUInt32(uint32_t v);
    static LuVariant fromDouble(double v);
    static LuVariant fromFloat(float v);
    static LuVariant fromInt64(int64_t v);
    static LuVariant fromUInt64(uint64_t v);
    static LuVariant fromItem(LuGraphicsItem* v);
    static LuVariant fromRectF(const LuRectF& v);
    static LuVariant fromRect(const LuRect& v);
    static LuVariant fromPointF(const LuPointF& v);
    static LuVariant fromPoint(const LuPoint& v);
    static LuVariant fromSizeF(const LuSizeF& v);
    static LuVariant fromSize(const LuSize& v);

    uint32_t type() const { return typeWord_ & kTypeMask; }
    uint32_t typeWord() const { return typeWord_; }
    bool isEmpty() const { return (typeWord_ & kEmptyBit) && type() == Empty; }
    void clear();
    // The mark bit 30, untouched by assignments.
    bool keepBit() const { return (typeWord_ & kKeepBit) != 0; }
    void setKeepBit(bool on) { typeWord_ = on ? (typeWord_ | kKeepBit) : (typeWord_ & ~kKeepBit); }

    int8_t toInt8(bool* ok = nullptr) const;
    uint8_t toUInt8(bool* ok = nullptr) const;
    bool toBool(bool* ok = nullptr) const;
    int32_t toInt32(bool* ok = nullptr) const;
    uint32_t toUInt32(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    float toFloat(bool* ok = nullptr) const;
    int64_t toInt64(bool* ok = nullptr) const;
    uint64_t toUInt64(bool* ok = nullptr) const;
    LuGraphicsItem* toItem(bool* ok = nullptr) const;
    LuRectF toRectF(bool* ok = nullptr) const;
    LuRect toRect(bool* ok = nullptr) const; // {0, 0, -1, -1} on a mismatch
    LuPointF toPointF(bool* ok = nullptr) const;
    LuPoint toPoint(bool* ok = nullptr) const;
    LuSizeF toSizeF(bool* ok = nullptr) const;
    LuSize toSize(bool* ok = nullptr) const;
    // Types 1 to 9 as a double (type 9 as unsigned 64-bit); other types give toDouble().
    double toNumber() const;

    // Same type and same value.
    bool operator==(const LuVariant& o) const;
    bool operator!=(const LuVariant& o) const { return !(*this == o); }

private:
    void setInline(uint32_t type, uint64_t bits);
    void setBlock(uint32_t type, const void* data, size_t size);
    bool is(uint32_t t, bool* ok) const;
    uint64_t bits() const { return (static_cast<uint64_t>(hi_) << 32) | lo_; }
    static size_t blockSize(uint32_t type);
    bool hasBlock() const { return type() >= RectF && type() <= Size; }
    const void* block() const { return reinterpret_cast<const void*>(static_cast<uintptr_t>(lo_)); }

    uint32_t lo_ = 0;
    uint32_t hi_ = 0;
    uint32_t typeWord_ = kEmptyBit;
};
