// A quick match search for a new file that is mostly its old version with a few edits (a text
// file of a point release): the old data is indexed by a hash of every 16th 32-byte window, and
// the new data is walked once, jumping over each exact match found. Far cheaper than sorting the
// old file's suffixes, and as good when nearly every byte lies in a long exact match.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace diffpack {

struct LongMatch {
    size_t newPos;
    size_t oldPos;
    size_t length;
};

// Exact matches of at least 47 bytes (shorter ones may also be found), in new-file order and
// not overlapping in the new file. False as soon as more than `maxUnmatched` new bytes lie
// outside every match (the file is not close enough; `matches` is then unspecified), or when
// memory runs out.
bool findLongMatches(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                     size_t maxUnmatched, std::vector<LongMatch>& matches);

} // namespace diffpack
