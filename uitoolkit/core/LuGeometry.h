// Points, sizes, rectangles and the 2-D affine transform of the toolkit, plus the fuzzy
// comparison every setter uses (differences below 1e-12 count as equal).
#pragma once
#include <cmath>
#include <cstdint>

constexpr double kLuFuzzy = 1e-12;
inline bool luFuzzyEqual(double a, double b)
{
    return std::fabs(a - b) < kLuFuzzy;
}
inline bool luFuzzyIsZero(double a)
{
    return std::fabs(a) < kLuFuzzy;
}
// Half of a length as anchors measure it: length / 2 when the integral part is even,
// (length + 1) / 2 when it is odd, so a 31-pixel parent centres at 16.
double luHalf(double length);

struct LuPointF {
    double x = 0, y = 0;
    bool operator==(const LuPointF& o) const { return x == o.x && y == o.y; }
    bool operator!=(const LuPointF& o) const { return !(*this == o); }
};
struct LuSizeF {
    double width = 0, height = 0;
    bool operator==(const LuSizeF& o) const { return width == o.width && height == o.height; }
};
struct LuPoint {
    int32_t x = 0, y = 0;
    bool operator==(const LuPoint& o) const { return x == o.x && y == o.y; }
};
struct LuSize {
    int32_t width = 0, height = 0;
    bool operator==(const LuSize& o) const { return width == o.width && height == o.height; }
};
// An integer rectangle by its edges; right and bottom are inclusive (x + width - 1).
struct LuRect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    bool operator==(const LuRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

struct LuRectF {
    double x = 0, y = 0, width = 0, height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool contains(const LuPointF& p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool intersects(const LuRectF& o) const
    {
        return !isEmpty() && !o.isEmpty() && x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    LuRectF intersected(const LuRectF& o) const;
    // The smallest rectangle holding both; an empty operand is ignored.
    LuRectF united(const LuRectF& o) const;
    bool fuzzyEquals(const LuRectF& o) const
    {
        return luFuzzyEqual(x, o.x) && luFuzzyEqual(y, o.y) && luFuzzyEqual(width, o.width) &&
               luFuzzyEqual(height, o.height);
    }
    bool operator==(const LuRectF& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const LuRectF& o) const { return !(*this == o); }
};

// Affine transform with row vectors: a point p maps to (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy).
// a * b applies a first, then b.
class LuTransform {
public:
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    static LuTransform fromTranslate(double x, double y);
    static LuTransform fromScale(double sx, double sy);
    // Rotation by degrees, clockwise on the screen (y grows downwards).
    static LuTransform fromRotate(double degrees);

    bool isIdentity() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0; }
    bool isTranslationOnly() const { return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1; }
    LuTransform operator*(const LuTransform& b) const;
    LuPointF map(const LuPointF& p) const { return LuPointF{p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
    // The bounding rectangle of the mapped corners.
    LuRectF mapRect(const LuRectF& r) const;
    // The inverse; identity when the transform cannot be inverted (ok is false then).
    LuTransform inverted(bool* ok = nullptr) const;
    bool operator==(const LuTransform& o) const
    {
        return m11 == o.m11 && m12 == o.m12 && m21 == o.m21 && m22 == o.m22 && dx == o.dx && dy == o.dy;
    }
};
