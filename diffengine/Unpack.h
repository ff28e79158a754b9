// Unpacking of block data by the package's three compression methods.
// Shared with the package writer's tests, which check that what it packs unpacks here.
#pragma once
#include <lzma.h>
#include <cstddef>
#include <cstdint>

namespace diffengine {

// Unpacks `src` by `method` into `dst`, producing at most `limit` bytes (dst holds at least
// that many). Stored data must fit the limit and is copied as is. A bzip2 stream must end
// within the limit. Raw LZMA (properties in the last 5 bytes of src) is decoded until the limit
// is reached or its end mark is met; running out of input first fails. `produced` receives
// the number of bytes written. False on any failure or an unknown method.
bool unpack(uint8_t method, const uint8_t* src, size_t srcSize, uint8_t* dst, size_t limit, size_t& produced);

// Starts the raw LZMA decoder `s` on a part whose last 5 bytes are its properties, with the
// dictionary no larger than `limit` (at least the smallest one): decoding never looks further
// back than the output produced so far, so this keeps a package from claiming a huge
// dictionary. `streamSize` gets the length of the stream before the properties. False on data
// shorter than the properties, bad properties or no memory for the decoder.
bool startLzmaDecoder(lzma_stream& s, const uint8_t* src, size_t srcSize, uint64_t limit, size_t& streamSize);

} // namespace diffengine
