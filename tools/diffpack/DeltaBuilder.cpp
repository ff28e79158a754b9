#include "tools/diffpack/DeltaBuilder.h"

#include "tools/diffpack/CoreCount.h"
#include "tools/diffpack/LongMatches.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <atomic>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace diffpack {
namespace {

using Index = ptrdiff_t;

struct Triple {
    Index add;  // bytes taken from the diff part
    Index copy; // bytes taken from the extra part
    Index seek; // movement of the old position afterwards
};

// Once the running alignment already explains a match this long (within a few bytes), the
// scan jumps half of it ahead instead of searching again at every byte: highly repetitive
// data would otherwise cost a search per byte over the same long match.
constexpr Index kLongMatch = 64;
// A new match has to beat the running alignment by more than this many bytes to start a triple.
// Every switch of alignment and back costs a triple and breaks the runs of equal difference
// bytes that the compressors pack well: on two program updates (11 and 54 MB) 24 instead of 8
// made the packed delta 11 % and 4 % smaller, with a sixth and a third of the triples.
constexpr Index kMatchGain = 24;
constexpr size_t kProgressStep = 1u << 20;

Index commonPrefix(const uint8_t* a, Index aLen, const uint8_t* b, Index bLen)
{
    const Index n = std::min(aLen, bLen);
    Index i = 0;
    while (i + 4 <= n) {
        uint32_t wa, wb;
        std::memcpy(&wa, a + i, 4);
        std::memcpy(&wb, b + i, 4);
        if (wa != wb) break;
        i += 4;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The suffix array of the old data with the longest-match query over it.
class SuffixIndex {
public:
    bool build(const uint8_t* data, Index size)
    {
        data_ = data;
        size_ = size;
        sa_.reset(new (std::nothrow) saidx_t[static_cast<size_t>(size)]);
        if (!sa_) return false;
        if (divsufsort(data, sa_.get(), static_cast<saidx_t>(size)) != 0) return false;
        // Where the suffixes of each first two bytes begin in the sorted order, so that a search
        // starts in its own range instead of halving the whole array (a cache miss per step).
        // The one-byte last suffix sorts first among those of its byte and is counted there.
        buckets_.assign(kBuckets + 1, 0);
        for (Index i = 0; i < size; ++i) ++buckets_[keyAt(i) + 1];
        for (size_t k = 1; k <= kBuckets; ++k) buckets_[k] += buckets_[k - 1];
        return true;
    }

    // The longest prefix of pattern that occurs in the old data: its length, and in `pos` where.
    // Binary search over the sorted suffixes; every suffix between the two bounds shares with
    // the pattern at least the smaller of the bounds' common prefixes, so comparisons resume there.
    Index longestMatch(const uint8_t* pattern, Index patternLen, Index& pos) const
    {
        Index lo = 0, hi = size_ - 1;
        if (patternLen >= 2) {
            const size_t key = (size_t(pattern[0]) << 8) | pattern[1];
            // A range with suffixes of these two bytes holds the longest match; an empty one
            // means that no match is longer than one byte, which the whole array finds.
            if (buckets_[key + 1] > buckets_[key]) {
                lo = buckets_[key];
                hi = buckets_[key + 1] - 1;
            }
        }
        Index lcpLo = prefixAt(lo, 0, pattern, patternLen);
        Index lcpHi = hi == lo ? lcpLo : prefixAt(hi, 0, pattern, patternLen);
        while (hi - lo > 1) {
            const Index mid = lo + (hi - lo) / 2;
            const Index skip = std::min(lcpLo, lcpHi);
            const Index l = prefixAt(mid, skip, pattern, patternLen);
            const Index start = sa_[mid];
            const Index suffixLen = size_ - start;
            bool suffixBelow;
            if (l == patternLen)
                suffixBelow = false; // the pattern is a prefix of it
            else if (l == suffixLen)
                suffixBelow = true; // it is a proper prefix of the pattern
            else
                suffixBelow = data_[start + l] < pattern[l];
            if (suffixBelow) {
                lo = mid;
                lcpLo = l;
            } else {
                hi = mid;
                lcpHi = l;
            }
        }
        if (lcpLo >= lcpHi) {
            pos = sa_[lo];
            return lcpLo;
        }
        pos = sa_[hi];
        return lcpHi;
    }

    void release()
    {
        sa_.reset();
        std::vector<Index>().swap(buckets_);
    }

private:
    static constexpr size_t kBuckets = 1u << 16;

    size_t keyAt(Index start) const
    {
        return start + 1 < size_ ? (size_t(data_[start]) << 8) | data_[start + 1] : size_t(data_[start]) << 8;
    }

    Index prefixAt(Index rank, Index skip, const uint8_t* pattern, Index patternLen) const
    {
        const Index start = sa_[rank];
        return skip + commonPrefix(data_ + start + skip, size_ - start - skip, pattern + skip, patternLen - skip);
    }

    const uint8_t* data_ = nullptr;
    Index size_ = 0;
    std::unique_ptr<saidx_t[]> sa_;
    std::vector<Index> buckets_;
};

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Finds the triples. The scan keeps a running alignment (lastOffset: old position minus new
// position of the previous match) and counts how many bytes it explains; a triple is cut where
// a fresh match explains clearly more. Each triple is then trimmed: the previous match is
// extended forward and the new one backward as long as more than half the bytes agree, and
// whatever lies between becomes extra bytes.
//
// The scan covers the new bytes [begin, newSize) and starts as if a match ended at `begin` at
// old position `startPos`: the first triple takes its bytes from there.
void findTriples(const SuffixIndex& index, const uint8_t* oldData, Index oldSize, const uint8_t* newData, Index begin,
                 Index newSize, Index startPos, std::vector<Triple>& triples,
                 const std::function<void(Index)>& progress)
{
    Index scan = begin, len = 0, pos = 0;
    Index lastScan = begin, lastPos = startPos, lastOffset = startPos - begin;
    Index nextReport = begin + static_cast<Index>(kProgressStep);

    while (scan < newSize) {
        Index oldScore = 0;
        scan += len;
        Index scoreEnd = scan; // bytes [scan, scoreEnd) are counted in oldScore
        while (scan < newSize) {
            len = index.longestMatch(newData + scan, newSize - scan, pos);
            for (; scoreEnd < scan + len; ++scoreEnd) {
                if (scoreEnd + lastOffset < oldSize && oldData[scoreEnd + lastOffset] == newData[scoreEnd]) ++oldScore;
            }
            if ((len == oldScore && len != 0) || len > oldScore + kMatchGain) break;
            const Index step = len > kLongMatch ? len / 2 : 1;
            for (Index k = 0; k < step; ++k, ++scan) {
                if (scan + lastOffset < oldSize && oldData[scan + lastOffset] == newData[scan]) --oldScore;
            }
            if (progress && scan >= nextReport) {
                progress(scan - begin);
                nextReport = scan + static_cast<Index>(kProgressStep);
            }
        }

        if (len == oldScore && scan != newSize) continue;

        // Forward extension of the previous match.
        Index lenForward = 0;
        {
            Index same = 0, best = 0;
            for (Index i = 0; lastScan + i < scan && lastPos + i < oldSize;) {
                if (oldData[lastPos + i] == newData[lastScan + i]) ++same;
                ++i;
                if (same * 2 - i > best * 2 - lenForward) {
                    best = same;
                    lenForward = i;
                }
            }
        }
        // Backward extension of the new match.
        Index lenBack = 0;
        if (scan < newSize) {
            Index same = 0, best = 0;
            for (Index i = 1; scan >= lastScan + i && pos >= i; ++i) {
                if (oldData[pos - i] == newData[scan - i]) ++same;
                if (same * 2 - i > best * 2 - lenBack) {
                    best = same;
                    lenBack = i;
                }
            }
        }
        // Where the two extensions overlap, split at the point that keeps the most agreeing bytes.
        if (lastScan + lenForward > scan - lenBack) {
            const Index overlap = (lastScan + lenForward) - (scan - lenBack);
            Index score = 0, bestScore = 0, split = 0;
            for (Index i = 0; i < overlap; ++i) {
                if (newData[lastScan + lenForward - overlap + i] == oldData[lastPos + lenForward - overlap + i])
                    ++score;
                if (newData[scan - lenBack + i] == oldData[pos - lenBack + i]) --score;
                if (score > bestScore) {
                    bestScore = score;
                    split = i + 1;
                }
            }
            lenForward += split - overlap;
            lenBack -= split;
        }

        triples.push_back(
            {lenForward, (scan - lenBack) - (lastScan + lenForward), (pos - lenBack) - (lastPos + lenForward)});
        lastScan = scan - lenBack;
        lastPos = pos - lenBack;
        lastOffset = pos - scan;
    }
}

// New files of at least this size are scanned in slices on threads of their own, one slice per
// kSliceBytes up to kMaxSlices. The count follows the size alone, so that the delta does not
// depend on the machine it is made on.
constexpr size_t kSliceMinimum = 4u << 20;
constexpr size_t kSliceBytes = 2u << 20;
constexpr unsigned kMaxSlices = 16;

unsigned sliceCount(size_t newSize)
{
    if (newSize < kSliceMinimum) return 1;
    return static_cast<unsigned>(std::min<size_t>(kMaxSlices, newSize / kSliceBytes));
}

// Scans the new data in slices at once and joins their triples. Each slice starts at the old
// position of the same offset (the alignment of an unchanged file); at each join the move of the
// slice's last triple is set to reach where the next slice's first triple reads, so the triples
// replay as one delta. Only matches across a join are lost (a few bytes of package).
bool findTriplesInSlices(const SuffixIndex& index, const uint8_t* oldData, Index oldSize, const uint8_t* newData,
                         Index newSize, std::vector<Triple>& triples, const DeltaProgress& progress)
{
    const unsigned slices = sliceCount(static_cast<size_t>(newSize));
    std::vector<Index> begin(slices + 1);
    for (unsigned k = 0; k <= slices; ++k) begin[k] = static_cast<Index>(uint64_t(newSize) * k / slices);
    auto startPos = [&](unsigned k) { return std::min(begin[k], oldSize - 1); };

    std::vector<std::vector<Triple>> parts(slices);
    std::vector<std::atomic<Index>> scanned(slices);
    std::mutex reportLock;
    auto report = [&](unsigned k, Index done) {
        scanned[k] = done;
        if (!progress) return;
        Index sum = 0;
        for (unsigned j = 0; j < slices; ++j) sum += scanned[j];
        std::lock_guard<std::mutex> lock(reportLock);
        progress(static_cast<size_t>(sum));
    };
    std::vector<char> failed(slices, 0);
    std::atomic<unsigned> nextSlice{0};
    // Each thread takes the next slice not yet taken until none is left.
    auto run = [&] {
        for (unsigned k; (k = nextSlice++) < slices;) {
            try {
                findTriples(index, oldData, oldSize, newData, begin[k], begin[k + 1], startPos(k), parts[k],
                            [&, k](Index done) { report(k, done); });
            } catch (const std::bad_alloc&) {
                failed[k] = 1;
            }
        }
    };
    for (unsigned k = 0; k < slices; ++k) scanned[k] = 0;
    const unsigned threadCount = std::min(slices, coreCount());
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < threadCount; ++k) {
        try {
            threads.emplace_back(run);
        } catch (const std::system_error&) {
            break; // fewer threads: the others and this one take the slices
        }
    }
    run();
    for (std::thread& t : threads) t.join();
    for (unsigned k = 0; k < slices; ++k)
        if (failed[k]) return false;

    for (unsigned k = 0; k < slices; ++k) {
        if (parts[k].empty()) continue;
        if (k + 1 < slices) {
            // Where the old position stands after the slice's last triple has taken its bytes.
            Index at = startPos(k);
            for (size_t i = 0; i < parts[k].size(); ++i) {
                at += parts[k][i].add;
                if (i + 1 < parts[k].size()) at += parts[k][i].seek;
            }
            parts[k].back().seek = startPos(k + 1) - at;
        }
        triples.insert(triples.end(), parts[k].begin(), parts[k].end());
    }
    return true;
}

// Literal runs at least this long are offered to the neighbouring alignments: the run's bytes
// from its start (forward) or its end (backward) join the difference bytes as far as at least
// 1/kGapShare of them agree with the old data there, taking the extent with the most agreeing
// bytes over that share. Tables of addresses (a program's function table after its code moved)
// agree in their high bytes only: too little for the match search, which needs exact seeds and a
// majority, but their differences repeat and pack far smaller than the literal bytes.
constexpr Index kGapMinimum = 256;
constexpr Index kGapShare = 3;

// The length, at most n, over which the bytes a[i], b[i] (i = 0, 1, ... stepping by `dir`)
// agree most above 1/share of them.
Index agreeingExtent(const uint8_t* a, const uint8_t* b, Index n, Index dir, Index share)
{
    Index same = 0, best = 0, bestScore = 0;
    for (Index i = 0; i < n; ++i) {
        same += a[i * dir] == b[i * dir];
        const Index score = same * share - (i + 1);
        if (score > bestScore) {
            bestScore = score;
            best = i + 1;
        }
    }
    return best;
}

// Moves the literal bytes of runs of at least `minimum` that the alignment before them (forward)
// or after them (backward) explains, with at least 1/share agreeing, into the difference bytes.
// The old position after every triple stays where it was.
void fillGaps(const uint8_t* oldData, Index oldSize, const uint8_t* newData, std::vector<Triple>& triples,
              Index minimum = kGapMinimum, Index share = kGapShare)
{
    Index n = 0, o = 0; // where triple i's difference bytes start in the new and the old data
    for (size_t i = 0; i < triples.size(); ++i) {
        Triple& t = triples[i];
        if (t.copy >= minimum) {
            const Index newAt = n + t.add, oldAt = o + t.add;
            if (oldAt >= 0 && oldAt < oldSize) {
                const Index f =
                    agreeingExtent(newData + newAt, oldData + oldAt, std::min(t.copy, oldSize - oldAt), 1, share);
                t.add += f;
                t.copy -= f;
                t.seek -= f;
            }
            const Index newNext = n + t.add + t.copy, oldNext = o + t.add + t.seek;
            if (i + 1 < triples.size() && t.copy > 0 && oldNext > 0 && oldNext <= oldSize) {
                const Index b =
                    agreeingExtent(newData + newNext - 1, oldData + oldNext - 1, std::min(t.copy, oldNext), -1, share);
                t.copy -= b;
                t.seek -= b;
                triples[i + 1].add += b;
            }
        }
        n += t.add + t.copy;
        o += t.add + t.seek;
    }
}

// A new file with at most 1/kCloseShare of its bytes outside long exact matches takes its triples
// from those matches, without the suffix sort (the largest part of the work on such a file).
constexpr size_t kCloseShare = 256;
// Matches on one alignment with at most this many bytes between them are one triple: the bytes
// between are an edit in place, taken as differences.
constexpr Index kEditInPlace = 64;

// An old file this large has no suffix array: at 4 bytes a byte beside both versions it would take
// more than the writer's memory (2.5 times the larger version) and most of a 32-bit address space.
// Its new version takes its triples from long exact matches when at most 1/kLooseShare of its
// bytes lie outside them (a version edited all over, in short runs); the edits on one alignment
// between them become difference bytes.
constexpr size_t kNoSuffixArrayFrom = size_t(256) << 20;
constexpr size_t kLooseShare = 8;

bool closeTriples(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize, size_t share,
                  std::vector<Triple>& triples)
{
    std::vector<LongMatch> m;
    if (!findLongMatches(oldData, oldSize, newData, newSize, newSize / share, m) || m.empty()) return false;
    auto pos = [](size_t v) { return static_cast<Index>(v); };
    // Literal bytes before the first match, and the move to where it reads.
    triples.push_back({0, pos(m[0].newPos), pos(m[0].oldPos)});
    for (size_t k = 0; k < m.size();) {
        const Index newStart = pos(m[k].newPos), oldStart = pos(m[k].oldPos);
        size_t j = k;
        while (j + 1 < m.size() && pos(m[j + 1].newPos) - newStart == pos(m[j + 1].oldPos) - oldStart &&
               pos(m[j + 1].newPos) - pos(m[j].newPos + m[j].length) <= kEditInPlace)
            ++j;
        const Index add = pos(m[j].newPos + m[j].length) - newStart;
        const Index nextNew = j + 1 < m.size() ? pos(m[j + 1].newPos) : pos(newSize);
        const Index nextOld = j + 1 < m.size() ? pos(m[j + 1].oldPos) : oldStart + add;
        triples.push_back({add, nextNew - (newStart + add), nextOld - (oldStart + add)});
        k = j + 1;
    }
    return true;
}

} // namespace

bool buildDelta(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize, Delta& out,
                const DeltaProgress& progress)
{
    out = Delta{};
    constexpr size_t kMaxSize = 0x7FFFFFF0u;
    if (!oldData || oldSize == 0 || oldSize > kMaxSize || newSize > kMaxSize) return false;
    try {
        std::vector<Triple> triples;
        if (oldSize == newSize && std::memcmp(oldData, newData, newSize) == 0) {
            // Unchanged: one triple of pure (zero) difference bytes; no index needed.
            triples.push_back({static_cast<Index>(newSize), 0, 0});
        } else if (!closeTriples(oldData, oldSize, newData, newSize,
                                 oldSize >= kNoSuffixArrayFrom ? kLooseShare : kCloseShare, triples)) {
            triples.clear();
            SuffixIndex index;
            if (!index.build(oldData, static_cast<Index>(oldSize))) return false;
            if (!findTriplesInSlices(index, oldData, static_cast<Index>(oldSize), newData, static_cast<Index>(newSize),
                                     triples, progress))
                return false;
        }

        // A triple that takes no bytes only moves the old position: fold it into the one before.
        std::vector<Triple> folded;
        folded.reserve(triples.size());
        for (const Triple& t : triples) {
            if (t.add == 0 && t.copy == 0 && !folded.empty())
                folded.back().seek += t.seek;
            else
                folded.push_back(t);
        }
        triples.swap(folded);
        fillGaps(oldData, static_cast<Index>(oldSize), newData, triples);

        size_t diffLen = 0, extraLen = 0;
        for (const Triple& t : triples) {
            diffLen += static_cast<size_t>(t.add);
            extraLen += static_cast<size_t>(t.copy);
        }
        out.control.resize(triples.size() * 12);
        out.diff.resize(diffLen);
        out.extra.resize(extraLen);
        size_t n = 0, o = 0, d = 0, e = 0, c = 0;
        for (const Triple& t : triples) {
            for (Index k = 0; k < t.add; ++k) out.diff[d + k] = static_cast<uint8_t>(newData[n + k] - oldData[o + k]);
            d += t.add;
            n += t.add;
            o += t.add;
            if (t.copy > 0) std::memcpy(out.extra.data() + e, newData + n, static_cast<size_t>(t.copy));
            e += t.copy;
            n += t.copy;
            o += t.seek; // wraps like the applier's 32-bit position; only read after the next add
            putLe32(&out.control[c], static_cast<uint32_t>(t.add));
            putLe32(&out.control[c + 4], static_cast<uint32_t>(t.copy));
            putLe32(&out.control[c + 8], static_cast<uint32_t>(static_cast<int32_t>(t.seek)));
            c += 12;
        }
        if (progress) progress(newSize);
        return true;
    } catch (const std::bad_alloc&) {
        out = Delta{};
        return false;
    }
}

} // namespace diffpack
