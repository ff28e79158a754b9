/*
 * Does the arithmetic behind the toolkit's rectangles and affine transforms. The functions change
 * no operand and return new values, so results can be chained. The transform code relies on row
 * vectors throughout: the order of factors in the product, the corner mapping and the signs in the
 * inverse all follow from that and must change together.
 */
#include "uitoolkit/core/LuGeometry.h"

#include <algorithm>

// Only the integral part decides: 31.5 counts as odd and gives 16.25, while 30.5 counts as even
// and gives 15.25.
double luHalf(double length)
{
    double integral = std::trunc(length);
    long long whole = static_cast<long long>(integral);
    return (whole % 2 == 0) ? length / 2 : (length + 1) / 2;
}

LuRectF LuRectF::intersected(const LuRectF& o) const
{
    double l = std::max(x, o.x), t = std::max(y, o.y);
    double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    // Rectangles that merely touch share no area and also give the default empty rectangle.
    if (r <= l || b <= t) return LuRectF{};
    return LuRectF{l, t, r - l, b - t};
}

LuRectF LuRectF::united(const LuRectF& o) const
{
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    double l = std::min(x, o.x), t = std::min(y, o.y);
    double r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
    return LuRectF{l, t, r - l, b - t};
}

LuTransform LuTransform::fromTranslate(double x, double y)
{
    LuTransform t;
    t.dx = x;
    t.dy = y;
    return t;
}

LuTransform LuTransform::fromScale(double sx, double sy)
{
    LuTransform t;
    t.m11 = sx;
    t.m22 = sy;
    return t;
}

LuTransform LuTransform::fromRotate(double degrees)
{
    double rad = degrees * 3.14159265358979323846 / 180.0;
    double c = std::cos(rad), s = std::sin(rad);
    // Snap the quarter turns so that they map whole pixels to whole pixels.
    if (std::fabs(c) < 1e-15) c = 0;
    // sin(180 degrees) comes out near 1.2e-16 instead of 0, which would leave a tiny shear in the
    // matrix.
    if (std::fabs(s) < 1e-15) s = 0;
    LuTransform t;
    t.m11 = c;
    t.m12 = s;
    t.m21 = -s;
    t.m22 = c;
    return t;
}

LuTransform LuTransform::operator*(const LuTransform& b) const
{
    LuTransform r;
    r.m11 = m11 * b.m11 + m12 * b.m21;
    r.m12 = m11 * b.m12 + m12 * b.m22;
    r.m21 = m21 * b.m11 + m22 * b.m21;
    r.m22 = m21 * b.m12 + m22 * b.m22;
    // The first offset passes through the second matrix: a move by 10 followed by a scale of 2
    // gives an offset of 20.
    r.dx = dx * b.m11 + dy * b.m21 + b.dx;
    r.dy = dx * b.m12 + dy * b.m22 + b.dy;
    return r;
}

LuRectF LuTransform::mapRect(const LuRectF& r) const
{
    // Keeps width and height exactly as they are; going through the corners could change them by
    // rounding.
    if (isTranslationOnly()) return LuRectF{r.x + dx, r.y + dy, r.width, r.height};
    LuPointF p[4] = {map({r.x, r.y}), map({r.right(), r.y}), map({r.x, r.bottom()}), map({r.right(), r.bottom()})};
    double l = p[0].x, t = p[0].y, rr = p[0].x, b = p[0].y;
    for (const LuPointF& q : p) {
        l = std::min(l, q.x);
        t = std::min(t, q.y);
        rr = std::max(rr, q.x);
        b = std::max(b, q.y);
    }
    return LuRectF{l, t, rr - l, b - t};
}

LuTransform LuTransform::inverted(bool* ok) const
{
    double det = m11 * m22 - m12 * m21;
    if (std::fabs(det) < 1e-300) {
        if (ok) *ok = false;
        return LuTransform{};
    }
    if (ok) *ok = true;
    LuTransform r;
    r.m11 = m22 / det;
    r.m12 = -m12 / det;
    r.m21 = -m21 / det;
    r.m22 = m11 / det;
    // The offset is undone through the inverse matrix: scale 2 with offset 10 gives (0 - 2 * 10) /
    // 4 = -5.
    r.dx = (m21 * dy - m22 * dx) / det;
    r.dy = (m12 * dx - m11 * dy) / det;
    return r;
}
