#include "diffengine/Bzip2Layout.h"
#include <array>

namespace diffengine {

namespace {

constexpr uint64_t kBlockMark = 0x314159265359ull;
constexpr uint64_t kEndMark = 0x177245385090ull;
constexpr uint64_t kMarkMask = (1ull << 48) - 1;

// `count` bits (at most 56) at bit offset `bit`, most significant bit first; bits past the end
// read as 0.
uint64_t bitsAt(const uint8_t* src, size_t size, uint64_t bit, unsigned count)
{
    const size_t byte = static_cast<size_t>(bit / 8);
    const unsigned skip = static_cast<unsigned>(bit % 8);
    const unsigned need = (skip + count + 7) / 8; // at most 8 bytes
    uint64_t w = 0;
    for (unsigned i = 0; i < need; ++i) w = (w << 8) | (byte + i < size ? src[byte + i] : 0);
    return (w >> (need * 8 - skip - count)) & ((1ull << count) - 1);
}

// For each shift s of a mark against byte boundaries, the 16 bits that then fill the two bytes
// after the one where the mark starts: a mark can only start in byte k when bytes k+1 and k+2
// hold one of these values.
struct MarkFilter {
    std::array<uint8_t, 65536 / 8> bitmap{};
    MarkFilter()
    {
        for (uint64_t mark : {kBlockMark, kEndMark})
            for (unsigned s = 0; s < 8; ++s) {
                const unsigned v = static_cast<unsigned>((mark >> (48 - (8 - s) - 16)) & 0xFFFF);
                bitmap[v / 8] |= static_cast<uint8_t>(1u << (v % 8));
            }
    }
    bool may(unsigned v) const { return (bitmap[v / 8] >> (v % 8)) & 1; }
};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(uint64_t value, unsigned count) // count <= 57
    {
        acc_ = (acc_ << count) | (value & ((1ull << count) - 1));
        bits_ += count;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> bits_));
        }
    }
    void flush()
    {
        if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - bits_)));
        bits_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

} // namespace

bool findBzip2Blocks(const uint8_t* src, size_t size, Bzip2Layout& out)
{
    out = Bzip2Layout{};
    if (size < 4 + 10 || src[0] != 'B' || src[1] != 'Z' || src[2] != 'h' || src[3] < '1' || src[3] > '9') return false;
    out.level = static_cast<char>(src[3]);
    static const MarkFilter filter;
    // The first block starts right after the header.
    if (bitsAt(src, size, 32, 48) != kBlockMark) return false;
    out.blockStart.push_back(32);
    // Marks are searched from the first block's data on; a byte k can hold a mark's start only
    // when bytes k+1 and k+2 pass the filter.
    for (size_t k = 4 + 6; k + 2 < size; ++k) {
        if (!filter.may((unsigned(src[k + 1]) << 8) | src[k + 2])) continue;
        for (unsigned s = 0; s < 8; ++s) {
            const uint64_t bit = uint64_t(k) * 8 + s;
            if (bit + 48 > uint64_t(size) * 8) break;
            const uint64_t v = bitsAt(src, size, bit, 48) & kMarkMask;
            if (v == kBlockMark) {
                out.blockStart.push_back(bit);
            } else if (v == kEndMark) {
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
    uint64_t bit = from;
    // Whole bytes of the source while aligned on the writer's side would be faster, but the
    // source's shift differs from the output's; 56 bits at a time keeps this cheap enough.
    while (bit + 56 <= to) {
        w.put(bitsAt(src, size, bit, 56), 56);
        bit += 56;
    }
    if (bit < to) w.put(bitsAt(src, size, bit, static_cast<unsigned>(to - bit)), static_cast<unsigned>(to - bit));
    w.put(kEndMark, 48);
    w.put(bzip2BlockCrc(src, layout, block), 32);
    w.flush();
}

} // namespace diffengine
