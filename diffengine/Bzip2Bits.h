// Bits of bzip2 streams, most significant bit of each byte first: the marks that start a block
// and end a stream, reading bits at any offset and writing them packed. Streams are cut into
// blocks and blocks joined into streams at bit offsets, by the applier and by the writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace diffengine {

constexpr uint64_t kBzip2BlockMark = 0x314159265359ull;
constexpr uint64_t kBzip2EndMark = 0x177245385090ull;

// `count` bits (at most 56) at bit offset `bit` of `size` bytes; bits past the end read as 0.
uint64_t bitsAt(const uint8_t* src, size_t size, uint64_t bit, unsigned count);

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // The low `count` bits (at most 56) of `value`.
    void put(uint64_t value, unsigned count);
    // Bits [from, to) of `size` bytes at `src`.
    void copy(const uint8_t* src, size_t size, uint64_t from, uint64_t to);
    // Zero bits up to the next byte.
    void finish();

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

} // namespace diffengine
