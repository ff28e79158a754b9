/*
 * Reads and packs bits through 64-bit words: copy() moves a range in pieces read by bitsAt() and
 * appended by put(), and finish() comes last to flush a partial byte.
 */
#include "diffengine/Bzip2Bits.h"

namespace diffengine {

uint64_t bitsAt(const uint8_t* src, size_t size, uint64_t bit, unsigned count)
{
    const size_t byte = static_cast<size_t>(bit / 8);
    const unsigned skip = static_cast<unsigned>(bit % 8);
    const unsigned need = (skip + count + 7) / 8; // at most 8 bytes
    uint64_t w = 0;
    for (unsigned i = 0; i < need; ++i) w = (w << 8) | (byte + i < size ? src[byte + i] : 0);
    // For 8 bits at offset 4, two bytes are gathered and shifted right by 16 - 4 - 8 = 4.
    return (w >> (need * 8 - skip - count)) & ((1ull << count) - 1);
}

void BitWriter::put(uint64_t value, unsigned count)
{
    // Fewer than 8 bits wait in the accumulator, so 56 more always fit.
    acc_ = (acc_ << count) | (value & ((1ull << count) - 1));
    bits_ += count;
    while (bits_ >= 8) {
        bits_ -= 8;
        // Bits already written stay above these in the accumulator; the cast cuts them off.
        out_.push_back(static_cast<uint8_t>(acc_ >> bits_));
    }
}

void BitWriter::copy(const uint8_t* src, size_t size, uint64_t from, uint64_t to)
{
    while (from + 56 <= to) {
        put(bitsAt(src, size, from, 56), 56);
        from += 56;
    }
    if (from < to) put(bitsAt(src, size, from, static_cast<unsigned>(to - from)), static_cast<unsigned>(to - from));
}

void BitWriter::finish()
{
    if (bits_ > 0) put(0, 8 - bits_);
}

} // namespace diffengine
