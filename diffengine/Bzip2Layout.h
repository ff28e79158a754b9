// Where the blocks of one bzip2 stream lie, found by their start marks, and each block turned
// into a stream of its own, so that the blocks can be decoded on several threads. A mark can also
// occur by chance inside compressed data: a block cut there does not decode, and the caller then
// falls back to decoding the stream as a whole, which is always the authority.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace diffengine {

struct Bzip2Layout {
    char level = '9';                 // the header's block size digit
    std::vector<uint64_t> blockStart; // bit offsets of the blocks' start marks
    uint64_t endMark = 0;             // bit offset of the end-of-stream mark after the last block
    uint32_t streamCrc = 0;           // the combined checksum stored after the end mark
};

// Reads the header and the marks of the first stream in `src`. False when the header is not a
// bzip2 header, no end mark follows, or the stream has no block.
bool findBzip2Blocks(const uint8_t* src, size_t size, Bzip2Layout& out);

// The checksum that a block stores right after its start mark.
uint32_t bzip2BlockCrc(const uint8_t* src, const Bzip2Layout& layout, size_t block);

// The combined checksum of a stream whose blocks have these checksums, in order.
uint32_t bzip2CombinedCrc(const std::vector<uint32_t>& blockCrcs);

// Block `block` as a complete stream: the header, the block's bits and an end mark with the
// block's checksum as the stream's.
void bzip2BlockStream(const uint8_t* src, const Bzip2Layout& layout, size_t block, std::vector<uint8_t>& out);

} // namespace diffengine
