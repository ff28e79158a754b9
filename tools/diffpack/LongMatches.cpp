#include "tools/diffpack/LongMatches.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace diffpack {
namespace {

constexpr size_t kWindow = 32;
constexpr size_t kStride = 16;
constexpr uint32_t kBase = 0x01000193u;

// Polynomial hash of a window; rolled by one byte with the base's power kWindow.
uint32_t windowHash(const uint8_t* p)
{
    uint32_t h = 0;
    for (size_t i = 0; i < kWindow; ++i) h = h * kBase + p[i];
    return h;
}

// How many bytes from the start a and b have in common, at most n; a word at a time.
size_t commonLength(const uint8_t* a, const uint8_t* b, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa != wb) return i + static_cast<size_t>(__builtin_ctzll(wa ^ wb) / 8);
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

uint32_t basePower()
{
    uint32_t p = 1;
    for (size_t i = 0; i < kWindow; ++i) p *= kBase;
    return p;
}

} // namespace

bool findLongMatches(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                     size_t maxUnmatched, std::vector<LongMatch>& matches)
{
    matches.clear();
    if (oldSize < kWindow || newSize < kWindow) return newSize <= maxUnmatched;
    try {
        size_t slots = 1;
        while (slots < 2 * (oldSize / kStride + 1)) slots <<= 1;
        const uint32_t mask = static_cast<uint32_t>(slots - 1);
        // Old position + 1 per slot, 0 when empty; the first window of a hash keeps its slot.
        std::vector<uint32_t> table(slots, 0);
        // In batches: the hashes first, with their slots fetched ahead, then the slots filled in
        // order. A slot of a large table is a cache miss; one at a time, the misses of the whole
        // old file would take most of the time.
        constexpr size_t kBatch = 64;
        uint32_t batch[kBatch];
        const size_t windows = (oldSize - kWindow) / kStride + 1;
        for (size_t first = 0; first < windows; first += kBatch) {
            const size_t count = std::min(kBatch, windows - first);
            for (size_t j = 0; j < count; ++j) {
                batch[j] = (windowHash(oldData + (first + j) * kStride) * 0x9E3779B1u) >> 7 & mask;
                __builtin_prefetch(&table[batch[j]], 1);
            }
            for (size_t j = 0; j < count; ++j) {
                uint32_t& slot = table[batch[j]];
                if (slot == 0) slot = static_cast<uint32_t>((first + j) * kStride + 1);
            }
        }

        const uint32_t power = basePower();
        size_t unmatched = 0;
        size_t i = 0, done = 0; // done: end of the last match in the new data
        ptrdiff_t offset = 0;   // old minus new position of the last match
        bool rolling = false;
        uint32_t h = 0;
        while (i + kWindow <= newSize) {
            // The running alignment first: after an edit the file usually goes on as before.
            size_t at = SIZE_MAX;
            const ptrdiff_t follow = static_cast<ptrdiff_t>(i) + offset;
            if (follow >= 0 && static_cast<size_t>(follow) + kWindow <= oldSize &&
                std::memcmp(newData + i, oldData + follow, kWindow) == 0) {
                at = static_cast<size_t>(follow);
            } else {
                h = rolling ? h * kBase - power * newData[i - 1] + newData[i + kWindow - 1] : windowHash(newData + i);
                rolling = true;
                const uint32_t slot = table[(h * 0x9E3779B1u) >> 7 & mask];
                if (slot != 0 && std::memcmp(newData + i, oldData + slot - 1, kWindow) == 0) at = slot - 1;
            }
            if (at == SIZE_MAX) {
                ++i;
                // The bytes since the last match are unmatched unless the next match reaches back
                // over them, which is short: give up once they clearly pass the bound.
                if (unmatched + (i - done) > maxUnmatched + 2 * kWindow) return false;
                continue;
            }
            // Extend backward to the previous match and forward as far as the bytes agree.
            size_t start = i, from = at;
            while (start > done && from > 0 && newData[start - 1] == oldData[from - 1]) {
                --start;
                --from;
            }
            size_t len = (i - start) + kWindow;
            len += commonLength(newData + start + len, oldData + from + len,
                                std::min(newSize - (start + len), oldSize - (from + len)));
            unmatched += start - done;
            if (unmatched > maxUnmatched) return false;
            matches.push_back({start, from, len});
            offset = static_cast<ptrdiff_t>(from) - static_cast<ptrdiff_t>(start);
            done = i = start + len;
            rolling = false;
        }
        unmatched += newSize - done;
        return unmatched <= maxUnmatched;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace diffpack
