// Binary deltas of one file against its previous version: the old file is indexed by a suffix
// array, the new file is scanned for long approximate matches in it, and the result is a list of
// control triples with the bytes they consume (difference bytes added to the old file, literal
// extra bytes), in the form the package applier replays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace diffpack {

struct Delta {
    // Triples (x, y, z) as 12 little-endian bytes each: add x diff bytes to the old data, copy y
    // extra bytes, then move the old position by the signed z.
    std::vector<uint8_t> control;
    // Bytes added, modulo 256, to the old data; mostly zero where the match is exact.
    std::vector<uint8_t> diff;
    // Bytes of the new file that no match covers.
    std::vector<uint8_t> extra;
};

// Called now and then with the number of new-file bytes scanned so far.
using DeltaProgress = std::function<void(size_t scanned)>;

// Room the applier gives the unpacked control part of a delta for a result of `newSize` bytes;
// a delta whose control part is longer cannot be applied.
inline size_t controlRoom(size_t newSize)
{
    return newSize > 12 ? newSize : 12;
}

// Builds the delta that turns oldData into newData. oldData must not be empty. Both sizes must be
// below 2 GiB. False when memory runs out (the suffix array takes 4 bytes per old byte) or the
// suffix sort fails; `out` is then empty.
bool buildDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize, Delta& out,
                const DeltaProgress& progress = {});

} // namespace diffpack
