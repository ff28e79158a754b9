// Unpacking of block data by the package's three compression methods.
#pragma once
#include <cstddef>
#include <cstdint>

namespace diffengine {

// Unpacks `src` by `method` into `dst`, producing at most `limit` bytes (dst holds at least
// that many). Stored data must fit the limit and is copied as is. A bzip2 stream must end
// within the limit. Raw LZMA (properties in the last 5 bytes of src) is decoded until the limit
// is reached or its end mark is met; running out of input first fails. `produced` receives
// the number of bytes written. False on any failure or an unknown method.
bool unpack(uint8_t method, const uint8_t* src, size_t srcSize, uint8_t* dst, size_t limit, size_t& produced);

} // namespace diffengine
