// One bzip2 stream whose blocks are compressed on several threads at once. The input is cut
// where libbz2 itself would end a block (its first stage shortens runs of equal bytes, so a
// block can hold far more than 900,000 input bytes), each piece is compressed as a stream of one
// block, and the blocks are joined bit by bit into a single stream with the combined checksum:
// any bzip2 decoder reads it as one stream.
#pragma once
#include "tools/diffpack/Compressor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace diffpack {

// Where the pieces of `size` bytes end that each fill one bzip2 block of the largest block size
// (900k) without passing it, and hold at most 2 MiB of input (long runs would let a block hold
// far more, and such a block is slow to decode on one thread); the last entry is `size`. Empty
// input gives no piece. `staged` receives each piece's length after libbz2's first stage.
std::vector<size_t> bzip2BlockEnds(const uint8_t* data, size_t size, std::vector<size_t>* staged = nullptr);

// Packs `size` bytes into one bzip2 stream, the same as libbz2 makes of the same pieces (with
// the smallest block size that holds the largest piece: less memory to pack and to unpack), within `limit` bytes and the shared limit. Ok, OverLimit or Failed as packData.
// With `profile`, an Ok result also gives where each block's input ends and the stream's length
// up to there (rounded to bytes). `content` only tunes how libbz2 sorts (the stream is the same).
PackResult packBzip2Blocks(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                           const SharedLimit& shared, PackProfile* profile = nullptr,
                           PackContent content = PackContent::Plain);

} // namespace diffpack
