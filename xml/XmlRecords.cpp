#include "xml/XmlRecords.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quelo {
namespace xmlimpl {

namespace {
// Indexes are 32-bit and 0xFFFFFFFF must stay unused; far beyond what a 32-bit process holds.
constexpr std::uint64_t kMaxRecords = 0xFFFF0000ull;
} // namespace

void RecordStore::reset(std::uint64_t minCapacity)
{
    count_ = 0;
    if (minCapacity < 1) minCapacity = 1;
    if (capacity_ < minCapacity) setCapacity(minCapacity);
    add();
}

Pos RecordStore::add()
{
    if (count_ == capacity_) {
        std::uint64_t want = capacity_ + capacity_ / 2;
        if (want <= capacity_) want = capacity_ + 1;
        // A growth that would pass a segment boundary stops at the end of the next segment.
        std::uint64_t lastSegment = capacity_ == 0 ? 0 : (capacity_ - 1) >> kSegmentBits;
        std::uint64_t limit = (lastSegment + 2) << kSegmentBits;
        if (want > limit) want = limit;
        setCapacity(want);
    }
    Pos index = count_++;
    ElementRecord& r = (*this)[index];
    std::memset(&r, 0, sizeof r);
    return index;
}

void RecordStore::resizeSegment(std::uint32_t segment, std::uint32_t slots)
{
    if (segmentSlots_[segment] >= slots) return;
    std::unique_ptr<ElementRecord[]> grown(new ElementRecord[slots]);
    std::uint64_t first = std::uint64_t(segment) << kSegmentBits;
    std::uint64_t used = count_ > first ? std::min<std::uint64_t>(count_ - first, kSegmentSize) : 0;
    used = std::min<std::uint64_t>(used, segmentSlots_[segment]);
    if (used) std::memcpy(grown.get(), segments_[segment].get(), size_t(used) * sizeof(ElementRecord));
    segments_[segment] = std::move(grown);
    segmentSlots_[segment] = slots;
}

void RecordStore::setCapacity(std::uint64_t capacity)
{
    if (capacity > kMaxRecords) throw std::bad_alloc();
    std::uint32_t last = std::uint32_t((capacity - 1) >> kSegmentBits);
    if (segments_.size() <= last) {
        segments_.resize(2 * size_t(last) + 4);
        segmentSlots_.resize(2 * size_t(last) + 4, 0);
    }
    // Every segment before the last one is full; only the last is sized to the need.
    for (std::uint32_t s = 0; s < last; ++s) resizeSegment(s, kSegmentSize);
    resizeSegment(last, std::uint32_t(capacity - (std::uint64_t(last) << kSegmentBits)));
    capacity_ = std::max(capacity_, capacity);
}

} // namespace xmlimpl
} // namespace quelo
