// The element index: records in fixed-size segments, so that growing never moves a full
// segment and record indexes stay valid while elements are added.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace quelo {
namespace xmlimpl {

using Pos = std::uint32_t;

// One element of the document (record 0 stands for the document itself).
struct ElementRecord {
    enum : std::uint32_t {
        FirstChild = 1u << 0, // first child of its parent
        NotEnded = 1u << 1,   // a start tag without an end tag
        IllFormed = 1u << 2,  // on record 0: the parse met a problem
    };
    std::uint32_t start;  // offset of the "<"
    std::uint32_t length; // through the end tag; the start tag alone when it has none
    // Full 32-bit tag lengths: a packed 22/10-bit pair would silently wrap on a long start
    // tag or an end tag padded with whitespace, and the editing code relies on these.
    std::uint32_t startTagLength;
    std::uint32_t endTagLength; // 0 for a self-closing or not-ended element
    std::uint32_t flagsLevel;   // flags in the top 4 bits, nesting level below
    Pos parent;
    Pos firstChild;
    Pos next;
    Pos prev; // of a first child: the last child of the same parent

    static constexpr std::uint32_t kLevelMask = 0x0FFFFFFFu;
    std::uint32_t level() const { return flagsLevel & kLevelMask; }
    std::uint32_t flags() const { return flagsLevel >> 28; }
    bool has(std::uint32_t flag) const { return (flags() & flag) != 0; }
    void setLevel(std::uint32_t level) { flagsLevel = (flagsLevel & ~kLevelMask) | (level & kLevelMask); }
    void setFlag(std::uint32_t flag) { flagsLevel |= flag << 28; }
    void clearFlag(std::uint32_t flag) { flagsLevel &= ~(flag << 28); }
};

// Records addressed by index: the high 16 bits select a segment of 65,536 records, the low
// 16 bits the slot in it. Allocation failures surface as std::bad_alloc.
class RecordStore {
public:
    static constexpr std::uint32_t kSegmentBits = 16;
    static constexpr std::uint32_t kSegmentSize = 1u << kSegmentBits;

    // Drops every record but record 0 (zeroed) and makes the capacity at least `minCapacity`.
    void reset(std::uint64_t minCapacity);
    // Appends a zeroed record and returns its index, growing by half when full.
    Pos add();
    std::uint32_t size() const { return count_; }
    std::uint64_t capacity() const { return capacity_; }

    ElementRecord& operator[](Pos i) { return segments_[i >> kSegmentBits][i & (kSegmentSize - 1)]; }
    const ElementRecord& operator[](Pos i) const { return segments_[i >> kSegmentBits][i & (kSegmentSize - 1)]; }

private:
    void setCapacity(std::uint64_t capacity);
    void resizeSegment(std::uint32_t segment, std::uint32_t slots);

    std::vector<std::unique_ptr<ElementRecord[]>> segments_; // the table of segment pointers
    std::vector<std::uint32_t> segmentSlots_;                // allocated slots per segment
    std::uint64_t capacity_ = 0;
    std::uint32_t count_ = 0;
};

} // namespace xmlimpl
} // namespace quelo
