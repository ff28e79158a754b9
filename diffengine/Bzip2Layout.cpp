#include "diffengine/Bzip2Layout.h"
#include "diffengine/Bzip2Bits.h"
#include <array>

namespace diffengine {

namespace {

constexpr uint64_t kMarkMask = (1ull << 48) - 1;

// For each shift s of a mark against byte boundaries, the 16 bits that then fill the two bytes
// after the one where the mark starts: a mark can only start in byte k when bytes k+1 and k+2
// hold one of these values.
struct MarkFilter {
    std::array<uint8_t, 65536 / 8> bitmap{};
    MarkFilter()
    {
        for (uint64_t mark : {kBzip2BlockMark, kBzip2EndMark})
            for (unsigned s = 0; s < 8; ++s) {
                const unsigned v = static_cast<unsigned>((mark >> (48 - (8 - s) - 16)) & 0xFFFF);
                bitmap[v / 8] |= static_cast<uint8_t>(1u << (v % 8));
            }
    }
    bool may(unsigned v) const { return (bitmap[v / 8] >> (v % 8)) & 1; }
};

} // namespace

bool findBzip2Blocks(const uint8_t* src, size_t size, Bzip2Layout& out)
{
    out = Bzip2Layout{};
    if (size < 4 + 10 || src[0] != 'B' || src[1] != 'Z' || src[2] != 'h' || src[3] < '1' || src[3] > '9') return false;
    out.level = static_cast<char>(src[3]);
    static const MarkFilter filter;
    // The first block starts right after the header.
    if (bitsAt(src, size, 32, 48) != kBzip2BlockMark) return false;
    out.blockStart.push_back(32);
    // Marks are searched from the first block's data on; a byte k can hold a mark's start only
    // when bytes k+1 and k+2 pass the filter.
    for (size_t k = 4 + 6; k + 2 < size; ++k) {
        if (!filter.may((unsigned(src[k + 1]) << 8) | src[k + 2])) continue;
        for (unsigned s = 0; s < 8; ++s) {
            const uint64_t bit = uint64_t(k) * 8 + s;
            if (bit + 48 > uint64_t(size) * 8) break;
            const uint64_t v = bitsAt(src, size, bit, 48) & kMarkMask;
            if (v == kBzip2BlockMark) {
                out.blockStart.push_back(bit);
            } else if (v == kBzip2EndMark) {
                if (bit + 48 + 32 > uint64_t(size) * 8) return false;
                out.endMark = bit;
                out.streamCrc = static_cast<uint32_t>(bitsAt(src, size, bit + 48, 32));
                return true;
            }
        }
    }
    return false;
}

uint32_t bzip2BlockCrc(const uint8_t* src, const Bzip2Layout& layout, size_t block)
{
    const uint64_t end = (layout.endMark + 7) / 8 + 4;
    return static_cast<uint32_t>(bitsAt(src, static_cast<size_t>(end), layout.blockStart[block] + 48, 32));
}

uint32_t bzip2CombinedCrc(const std::vector<uint32_t>& blockCrcs)
{
    uint32_t c = 0;
    for (uint32_t b : blockCrcs) c = ((c << 1) | (c >> 31)) ^ b;
    return c;
}

void bzip2BlockStream(const uint8_t* src, const Bzip2Layout& layout, size_t block, std::vector<uint8_t>& out)
{
    const uint64_t from = layout.blockStart[block];
    const uint64_t to = block + 1 < layout.blockStart.size() ? layout.blockStart[block + 1] : layout.endMark;
    const size_t size = static_cast<size_t>((layout.endMark + 48 + 32 + 7) / 8);
    out.clear();
    out.reserve(static_cast<size_t>((to - from) / 8 + 16));
    out.push_back('B');
    out.push_back('Z');
    out.push_back('h');
    out.push_back(static_cast<uint8_t>(layout.level));
    BitWriter w(out);
    w.copy(src, size, from, to);
    w.put(kBzip2EndMark, 48);
    w.put(bzip2BlockCrc(src, layout, block), 32);
    w.finish();
}

} // namespace diffengine
