#include "tools/diffpack/Bzip2Blocks.h"
#include "diffengine/Bzip2Bits.h"

#include <bzlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace diffpack {
namespace {

constexpr int kBlockSize = 9;
// libbz2 ends a block once it holds 100,000 x block size - 19 bytes of its first stage's output;
// a piece stays a few bytes below, so that libbz2 never starts a second block for it.
constexpr size_t kBlockRoom = 100000 * kBlockSize - 19 - 8;
// A piece also ends after this much input: the applier decodes the blocks of a stream on several
// threads, and a block of long runs that unpacks to many MiB would keep one thread busy while
// the reader waits for it. Runs cost little to cut: a few hundred bytes per block.
constexpr size_t kMostInput = 2u << 20;
// Each compressor takes about 8 MiB; more threads than this gain little on a 32-bit writer.
constexpr unsigned kMaxThreads = 8;
using diffengine::bitsAt;
using diffengine::BitWriter;
using diffengine::kBzip2BlockMark;
using diffengine::kBzip2EndMark;

uint64_t readBits(const std::vector<uint8_t>& s, size_t bit, unsigned n)
{
    return bitsAt(s.data(), s.size(), bit, n);
}

// A one-block stream of one piece, and where in it the block's bits are.
struct Piece {
    std::vector<uint8_t> stream;
    size_t blockEnd = 0; // bit offset of the end-of-stream mark
    uint32_t crc = 0;
    bool ok = false;
};

// The smallest block size (in units of 100,000 bytes) whose block holds `staged` bytes of the
// first stage's output: the compressor's work areas, and the decoder's, follow it.
int blockSizeFor(size_t staged)
{
    return static_cast<int>(std::min<size_t>(kBlockSize, (staged + 19 + 8) / 100000 + 1));
}

bool compressPiece(const uint8_t* data, size_t size, int blockSize, Piece& piece)
{
    bz_stream s;
    std::memset(&s, 0, sizeof s);
    if (BZ2_bzCompressInit(&s, blockSize, 0, 0) != BZ_OK) return false;
    piece.stream.resize(size + size / 100 + 1024);
    s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    s.avail_in = static_cast<unsigned int>(size);
    s.next_out = reinterpret_cast<char*>(piece.stream.data());
    s.avail_out = static_cast<unsigned int>(piece.stream.size());
    int rc;
    while ((rc = BZ2_bzCompress(&s, BZ_FINISH)) == BZ_FINISH_OK) {
        const size_t used = piece.stream.size() - s.avail_out;
        piece.stream.resize(piece.stream.size() * 2);
        s.next_out = reinterpret_cast<char*>(piece.stream.data() + used);
        s.avail_out = static_cast<unsigned int>(piece.stream.size() - used);
    }
    piece.stream.resize(piece.stream.size() - s.avail_out);
    BZ2_bzCompressEnd(&s);
    if (rc != BZ_STREAM_END) return false;
    // "BZh9", the block mark and its checksum, ..., the end mark, the stream checksum (of one
    // block: the block's), zero bits up to the byte.
    const std::vector<uint8_t>& b = piece.stream;
    const size_t total = b.size() * 8;
    if (b.size() < 4 + 10 + 10 || b[0] != 'B' || b[1] != 'Z' || b[2] != 'h' || readBits(b, 32, 48) != kBzip2BlockMark)
        return false;
    piece.crc = static_cast<uint32_t>(readBits(b, 80, 32));
    for (size_t pad = 0; pad < 8; ++pad) {
        const size_t at = total - pad - 80;
        if (readBits(b, at, 48) == kBzip2EndMark && readBits(b, at + 48, 32) == piece.crc &&
            (pad == 0 || readBits(b, total - pad, static_cast<unsigned>(pad)) == 0)) {
            piece.blockEnd = at;
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<size_t> bzip2BlockEnds(const uint8_t* data, size_t size, std::vector<size_t>* staged)
{
    std::vector<size_t> ends;
    if (staged) staged->clear();
    size_t i = 0, used = 0, begin = 0;
    while (i < size) {
        // A run of up to 255 equal bytes; libbz2 keeps runs below 4 as they are and writes
        // longer ones as 4 bytes and a count.
        size_t run = 1;
        while (i + run < size && run < 255 && data[i + run] == data[i]) ++run;
        const size_t cost = run < 4 ? run : 5;
        if (used + cost > kBlockRoom || i + run - begin > kMostInput) {
            ends.push_back(i);
            if (staged) staged->push_back(used);
            used = 0;
            begin = i;
        }
        used += cost;
        i += run;
    }
    if (size > 0) {
        ends.push_back(size);
        if (staged) staged->push_back(used);
    }
    return ends;
}

namespace {

// A piece is also tried as halves, quarters and eighths (each its own block) down to this many
// input bytes: where the content changes within a piece (a program's code, then its tables),
// blocks of their own get Huffman tables that suit each part, 2.6 % smaller on a program's
// difference bytes, for three more compressions of the data (on the threads).
constexpr unsigned kSplitDepth = 3;
constexpr size_t kSplitMinimum = 64 * 1024;
// A piece that packs smaller than this is not split: a block's tables take some hundred bytes.
constexpr size_t kSplitWorth = 16 * 1024;

// libbz2's first-stage length of n bytes (as bzip2BlockEnds counts it).
size_t stagedLength(const uint8_t* data, size_t n)
{
    size_t i = 0, used = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 255 && data[i + run] == data[i]) ++run;
        used += run < 4 ? run : 5;
        i += run;
    }
    return used;
}

// One trial block: a range of the input, its level (0 = the whole piece) and its compression.
struct Trial {
    size_t piece, level, begin, end;
    Piece block;
};

// The smallest choice for trial `t` of its piece: itself or its two halves at the next level
// (each chosen the same way); appends the chosen trials in order and returns their bits.
size_t choose(const std::vector<Trial>& trials, const std::vector<std::vector<size_t>>& index, size_t piece,
              size_t level, size_t j, std::vector<size_t>& chosen)
{
    const size_t self = index[piece][((size_t(1) << level) - 1) + j];
    const size_t bits = trials[self].block.blockEnd - 32;
    if (level + 1 > kSplitDepth || index[piece].size() <= ((size_t(1) << (level + 1)) - 1) + 2 * j + 1) {
        chosen.push_back(self);
        return bits;
    }
    std::vector<size_t> halves;
    const size_t split = choose(trials, index, piece, level + 1, 2 * j, halves) +
                         choose(trials, index, piece, level + 1, 2 * j + 1, halves);
    if (split < bits) {
        chosen.insert(chosen.end(), halves.begin(), halves.end());
        return split;
    }
    chosen.push_back(self);
    return bits;
}

} // namespace

PackResult packBzip2Blocks(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                           const SharedLimit& shared, PackProfile* profile)
{
    out.clear();
    if (profile) profile->clear();
    std::vector<size_t> ends, staged;
    std::vector<Trial> trials;
    // index[piece][(2^level - 1) + j]: the trial of part j at that level
    std::vector<std::vector<size_t>> index;
    try {
        ends = bzip2BlockEnds(data, size, &staged);
        index.resize(ends.size());
        for (size_t k = 0; k < ends.size(); ++k) {
            index[k].push_back(trials.size());
            trials.push_back({k, 0, k == 0 ? 0 : ends[k - 1], ends[k], Piece{}});
        }
    } catch (const std::bad_alloc&) {
        return PackResult::Failed;
    }
    // The whole pieces so far pass the limits: the trials still to be done are not started.
    std::atomic<size_t> packed{0};
    std::atomic<bool> over{false}, failed{false};
    std::atomic<size_t> next{0};
    size_t end = 0; // trials below this one are to be run
    auto overLimit = [&](size_t bytes) {
        if (bytes > limit) return true;
        if (!shared.best) return false;
        const size_t best = shared.best->load(std::memory_order_relaxed);
        return shared.used > best || bytes > best - shared.used;
    };
    auto run = [&] {
        for (size_t t; !over && !failed && (t = next++) < end;) {
            Trial& trial = trials[t];
            const size_t n = trial.end - trial.begin;
            try {
                const size_t stagedBytes = trial.level == 0 ? staged[trial.piece] : stagedLength(data + trial.begin, n);
                if (!compressPiece(data + trial.begin, n, blockSizeFor(stagedBytes), trial.block)) {
                    failed = true;
                    return;
                }
            } catch (const std::bad_alloc&) {
                failed = true;
                return;
            }
            if (trial.level == 0 && overLimit(packed += trial.block.blockEnd / 8)) over = true;
        }
    };
    // Runs trials [from, end) on up to kMaxThreads threads, this one included.
    auto runAll = [&](size_t from) {
        next = from;
        if (from >= end) return;
        const unsigned threadCount = static_cast<unsigned>(
            std::min<size_t>({end - from, kMaxThreads, std::max(1u, std::thread::hardware_concurrency())}));
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < threadCount; ++t) {
            try {
                threads.emplace_back(run);
            } catch (const std::system_error&) {
                break;
            }
        }
        run();
        for (std::thread& t : threads) t.join();
    };
    // Every piece whole first, so that a losing packing stops early; then the splits of the
    // pieces that pack large enough for other Huffman tables to pay.
    end = trials.size();
    runAll(0);
    if (!failed && !over) {
        const size_t splitsFrom = trials.size();
        try {
            for (size_t level = 1; level <= kSplitDepth; ++level) {
                for (size_t k = 0; k < ends.size(); ++k) {
                    const Trial& whole = trials[index[k][0]];
                    const size_t len = whole.end - whole.begin, parts = size_t(1) << level;
                    if (whole.block.blockEnd / 8 < kSplitWorth || len / parts < kSplitMinimum) continue;
                    for (size_t j = 0; j < parts; ++j) {
                        index[k].push_back(trials.size());
                        trials.push_back(
                            {k, level, whole.begin + len * j / parts, whole.begin + len * (j + 1) / parts, Piece{}});
                    }
                }
            }
        } catch (const std::bad_alloc&) {
            return PackResult::Failed;
        }
        end = trials.size();
        runAll(splitsFrom);
    }
    if (failed) return PackResult::Failed;
    if (over) return PackResult::OverLimit;

    try {
        std::vector<size_t> chosen;
        size_t bits = 32 + 80;
        for (size_t k = 0; k < ends.size(); ++k) bits += choose(trials, index, k, 0, 0, chosen);
        if (overLimit((bits + 7) / 8)) return PackResult::OverLimit;
        out.reserve((bits + 7) / 8);
        // The stream's block size must hold its largest block; a block's bits do not depend on
        // the block size it was compressed with.
        int blockSize = 1;
        for (size_t n : staged) blockSize = std::max(blockSize, blockSizeFor(n));
        out.insert(out.end(), {'B', 'Z', 'h', static_cast<uint8_t>('0' + blockSize)});
        BitWriter w(out);
        uint32_t crc = 0;
        for (size_t t : chosen) {
            Piece& p = trials[t].block;
            w.copy(p.stream.data(), p.stream.size(), 32, p.blockEnd);
            if (profile) profile->push_back({trials[t].end, out.size()});
            crc = ((crc << 1) | (crc >> 31)) ^ p.crc;
        }
        std::vector<Trial>().swap(trials);
        w.put(kBzip2EndMark, 48);
        w.put(crc, 32);
        w.finish();
    } catch (const std::bad_alloc&) {
        out.clear();
        return PackResult::Failed;
    }
    return PackResult::Ok;
}

} // namespace diffpack
