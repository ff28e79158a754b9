/*
 * Turns a loop time into a value: the time becomes a progress, the easing curve bends it, the two
 * neighbouring keys for the result are found, and their values are mixed and handed to
 * updateCurrentValue. The key list stays sorted with one entry per position, which the interval
 * search relies on. The interval used last is remembered between updates as a shortcut and dropped
 * when a key changes.
 */
#include "uitoolkit/animation/LuVariantAnimation.h"

#include <algorithm>
#include <cmath>

LU_IMPLEMENT_ABSTRACT_CLASS(LuVariantAnimation, LuAbstractAnimation, luTag('L', 'A', 'n', 'V'))

namespace {

double mix(double a, double b, double t)
{
    return (1 - t) * a + t * b;
}

// Integers are rounded, not cut: 16 / 255 x 255 comes out as 15.999... in doubles.
int32_t mixInt(int32_t a, int32_t b, double t)
{
    return static_cast<int32_t>(std::lround(mix(a, b, t)));
}

} // namespace

LuVariantAnimation::LuVariantAnimation()
{
    setDuration(250);
}

void LuVariantAnimation::setKeyValueAt(double progress, const LuVariant& v)
{
    progress = std::clamp(progress, 0.0, 1.0);
    auto it =
        std::lower_bound(keys_.begin(), keys_.end(), progress, [](const KeyValue& k, double p) { return k.first < p; });
    if (it != keys_.end() && it->first == progress)
        it->second = v;
    else
        keys_.insert(it, KeyValue(progress, v));
    // An insertion may shift the indexes, so the next update searches from the first key again.
    interval_ = -1;
}

LuVariant LuVariantAnimation::keyValueAt(double progress) const
{
    // The match is exact and the progress is not clamped here: a key set at 1.5 is stored at 1.0
    // and found only there. Without a match the result is a default variant.
    for (const auto& k : keys_) {
        if (k.first == progress) return k.second;
    }
    return LuVariant();
}

LuVariant LuVariantAnimation::interpolate(const LuVariant& a, const LuVariant& b, double t)
{
    if (a.type() != b.type()) return t < 1.0 ? a : b;
    switch (a.type()) {
    case LuVariant::Int32:
        return LuVariant::fromInt32(mixInt(a.toInt32(), b.toInt32(), t));
    case LuVariant::UInt32:
        // Goes through long long because values above 2^31 - 1 do not fit the 32-bit long of
        // Windows.
        return LuVariant::fromUInt32(static_cast<uint32_t>(std::llround(mix(a.toUInt32(), b.toUInt32(), t))));
    case LuVariant::Int64:
        return LuVariant::fromInt64(
            std::llround(mix(static_cast<double>(a.toInt64()), static_cast<double>(b.toInt64()), t)));
    case LuVariant::UInt64:
        // llround is signed and cannot hold the upper half of this range, so adding 0.5 and
        // cutting does the rounding.
        return LuVariant::fromUInt64(
            static_cast<uint64_t>(mix(static_cast<double>(a.toUInt64()), static_cast<double>(b.toUInt64()), t) + 0.5));
    case LuVariant::Double:
        return LuVariant::fromDouble(mix(a.toDouble(), b.toDouble(), t));
    case LuVariant::Float:
        return LuVariant::fromFloat(static_cast<float>(mix(a.toFloat(), b.toFloat(), t)));
    case LuVariant::RectF: {
        const LuRectF ra = a.toRectF(), rb = b.toRectF();
        return LuVariant::fromRectF(
            LuRectF{mix(ra.x, rb.x, t), mix(ra.y, rb.y, t), mix(ra.width, rb.width, t), mix(ra.height, rb.height, t)});
    }
    case LuVariant::Rect: {
        const LuRect ra = a.toRect(), rb = b.toRect();
        const int32_t x = mixInt(ra.left, rb.left, t), y = mixInt(ra.top, rb.top, t);
        // Edges are inclusive, so the width is right - left + 1. From 0..9 to 10..29 at t 0.5, x
        // is 5 and the width 15, giving a right edge of 19.
        const int32_t w = mixInt(ra.right - ra.left + 1, rb.right - rb.left + 1, t);
        const int32_t h = mixInt(ra.bottom - ra.top + 1, rb.bottom - rb.top + 1, t);
        return LuVariant::fromRect(LuRect{x, y, x + w - 1, y + h - 1});
    }
    case LuVariant::PointF: {
        const LuPointF pa = a.toPointF(), pb = b.toPointF();
        return LuVariant::fromPointF(LuPointF{mix(pa.x, pb.x, t), mix(pa.y, pb.y, t)});
    }
    case LuVariant::Point: {
        const LuPoint pa = a.toPoint(), pb = b.toPoint();
        return LuVariant::fromPoint(LuPoint{mixInt(pa.x, pb.x, t), mixInt(pa.y, pb.y, t)});
    }
    case LuVariant::SizeF: {
        const LuSizeF sa = a.toSizeF(), sb = b.toSizeF();
        return LuVariant::fromSizeF(LuSizeF{mix(sa.width, sb.width, t), mix(sa.height, sb.height, t)});
    }
    case LuVariant::Size: {
        const LuSize sa = a.toSize(), sb = b.toSize();
        return LuVariant::fromSize(LuSize{mixInt(sa.width, sb.width, t), mixInt(sa.height, sb.height, t)});
    }
    default:
        return t < 1.0 ? a : b;
    }
}

void LuVariantAnimation::updateCurrentTime(int loopTimeMs)
{
    // Fewer than two keys leave nothing to mix, so the current value stays as it was.
    if (keys_.size() < 2) return;
    const double progress = duration() <= 0 ? 1.0 : static_cast<double>(loopTimeMs) / duration();
    const double eased = easing_.valueForProgress(progress);
    const int last = static_cast<int>(keys_.size()) - 2; // the last interval's start
    const bool inside =
        interval_ >= 0 && interval_ <= last && eased >= keys_[interval_].first && eased <= keys_[interval_ + 1].first;
    if (!inside) {
        interval_ = 0;
        while (interval_ < last && eased > keys_[interval_ + 1].first) ++interval_;
    }
    const KeyValue& from = keys_[interval_];
    const KeyValue& to = keys_[interval_ + 1];
    const double span = to.first - from.first;
    // With keys at 0, 0.5 and 1, an eased 0.75 falls in the second interval and gives (0.75 - 0.5)
    // / 0.5 = 0.5.
    const double t = span > 0 ? (eased - from.first) / span : 1.0;
    current_ = interpolate(from.second, to.second, t);
    updateCurrentValue(current_);
}
