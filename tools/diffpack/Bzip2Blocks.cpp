#include "tools/diffpack/Bzip2Blocks.h"
#include "diffengine/Bzip2Bits.h"

#include "tools/diffpack/CodecMemory.h"
#include "tools/diffpack/CoreCount.h"

#include <bzlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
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

bool compressPiece(const uint8_t* data, size_t size, int blockSize, int workFactor, Piece& piece)
{
    // The output goes to a buffer that is not cleared first: its pages are only touched as far
    // as the stream reaches, which for repetitive data is a tiny part of the input's size (under
    // Wine every page first touched costs a fault).
    size_t capacity = size + size / 100 + 1024;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    bz_stream s;
    std::memset(&s, 0, sizeof s);
    s.bzalloc = [](void*, int n, int m) { return codecAlloc(size_t(n) * size_t(m)); };
    s.bzfree = [](void*, void* block) { codecFree(block); };
    if (BZ2_bzCompressInit(&s, blockSize, 0, workFactor) != BZ_OK) return false;
    s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    s.avail_in = static_cast<unsigned int>(size);
    s.next_out = reinterpret_cast<char*>(buffer.get());
    s.avail_out = static_cast<unsigned int>(capacity);
    int rc;
    while ((rc = BZ2_bzCompress(&s, BZ_FINISH)) == BZ_FINISH_OK) {
        const size_t used = capacity - s.avail_out;
        std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[capacity * 2]);
        if (!larger) break;
        std::memcpy(larger.get(), buffer.get(), used);
        buffer = std::move(larger);
        capacity *= 2;
        s.next_out = reinterpret_cast<char*>(buffer.get() + used);
        s.avail_out = static_cast<unsigned int>(capacity - used);
    }
    const size_t used = capacity - s.avail_out;
    BZ2_bzCompressEnd(&s);
    if (rc != BZ_STREAM_END) return false;
    piece.stream.assign(buffer.get(), buffer.get() + used);
    buffer.reset();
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
// A piece with at least this much first-stage output (half a block) has its splits queued with
// it rather than after it: such a piece is slow to pack alone, and its splits nearly always run
// anyway. They are still only chosen where the piece packs large enough, so the stream is the
// same; where it does not, their work was for nothing.
constexpr size_t kSplitAhead = 100000 * kBlockSize / 2;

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
// (each chosen the same way, where the piece's splits were packed); appends the chosen trials in
// order and returns their bits.
size_t choose(const std::vector<Trial>& trials, const std::vector<std::vector<size_t>>& index,
              const std::vector<char>& split, size_t piece, size_t level, size_t j, std::vector<size_t>& chosen)
{
    const size_t self = index[piece][((size_t(1) << level) - 1) + j];
    const size_t bits = trials[self].block.blockEnd - 32;
    if (!split[piece] || level + 1 > kSplitDepth ||
        index[piece].size() <= ((size_t(1) << (level + 1)) - 1) + 2 * j + 1) {
        chosen.push_back(self);
        return bits;
    }
    std::vector<size_t> halves;
    const size_t parts = choose(trials, index, split, piece, level + 1, 2 * j, halves) +
                         choose(trials, index, split, piece, level + 1, 2 * j + 1, halves);
    if (parts < bits) {
        chosen.insert(chosen.end(), halves.begin(), halves.end());
        return parts;
    }
    chosen.push_back(self);
    return bits;
}

// libbz2's effort on repetitive blocks before it turns to its fallback sort, which gives the
// same output: difference bytes (long runs of zeros with sparse changes) are exactly the input
// on which the main sort spends its whole budget first; at 1 the fallback is taken at once,
// about a third faster on a program's difference bytes. Other content keeps the default (0),
// which is faster there.
int workFactorFor(PackContent content)
{
    return content == PackContent::Difference ? 1 : 0;
}

} // namespace

PackResult packBzip2Blocks(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                           const SharedLimit& shared, PackProfile* profile, PackContent content)
{
    out.clear();
    if (profile) profile->clear();
    std::vector<size_t> ends, staged;
    std::vector<Trial> trials;
    // index[piece][(2^level - 1) + j]: the trial of part j at that level. All the trials a piece
    // may take are laid out first; the splits count only where the whole piece packs large enough
    // (split), and are queued then, or at the start for a large piece (queued).
    std::vector<std::vector<size_t>> index;
    std::vector<char> split, queued;
    try {
        ends = bzip2BlockEnds(data, size, &staged);
        index.resize(ends.size());
        split.assign(ends.size(), 0);
        queued.assign(ends.size(), 0);
        for (size_t k = 0; k < ends.size(); ++k) {
            index[k].push_back(trials.size());
            trials.push_back({k, 0, k == 0 ? 0 : ends[k - 1], ends[k], Piece{}});
        }
        for (size_t k = 0; k < ends.size(); ++k) {
            const size_t begin = trials[k].begin, len = trials[k].end - begin;
            for (size_t level = 1; level <= kSplitDepth && len >> level >= kSplitMinimum; ++level) {
                const size_t parts = size_t(1) << level;
                for (size_t j = 0; j < parts; ++j) {
                    index[k].push_back(trials.size());
                    trials.push_back({k, level, begin + len * j / parts, begin + len * (j + 1) / parts, Piece{}});
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return PackResult::Failed;
    }
    const int workFactor = workFactorFor(content);
    const unsigned maxThreads = static_cast<unsigned>(std::min<size_t>({trials.size(), kMaxThreads, coreCount()}));

    // The work: every whole piece first, so that a losing packing stops early; a piece's splits
    // join the queue as soon as the piece itself has packed large enough for other Huffman tables
    // to pay. Threads are started as the queue grows, up to maxThreads with this one. A single
    // trial (most small parts) runs here without any of that: under Wine the locks and waits cost
    // more than packing a few kilobytes.
    struct Sync {
        std::mutex lock;
        std::condition_variable changed;
    };
    std::unique_ptr<Sync> sync;
    std::vector<size_t> queue; // trials to run, taken from `taken` on
    size_t taken = 0;
    size_t wholesLeft = ends.size(); // whole pieces not yet packed
    size_t packed = 0;               // bytes of the whole pieces packed so far
    bool over = false, failed = false;
    std::vector<std::thread> threads;
    try {
        if (maxThreads > 1) sync.reset(new Sync);
        queue.reserve(trials.size());
        threads.reserve(maxThreads);
        for (size_t k = 0; k < ends.size(); ++k) queue.push_back(index[k][0]);
        for (size_t k = 0; k < ends.size(); ++k) {
            if (staged[k] < kSplitAhead || index[k].size() < 2) continue;
            queue.insert(queue.end(), index[k].begin() + 1, index[k].end());
            queued[k] = 1;
        }
    } catch (const std::bad_alloc&) {
        return PackResult::Failed;
    }
    auto overLimit = [&](size_t bytes) {
        if (bytes > limit) return true;
        if (!shared.best) return false;
        const size_t best = shared.best->load(std::memory_order_relaxed);
        return shared.used > best || bytes > best - shared.used;
    };
    std::function<void()> run;
    // Starts another thread while there is more queued work than threads to take it.
    auto grow = [&] {
        while (threads.size() + 1 < maxThreads && queue.size() - taken > threads.size()) {
            try {
                threads.emplace_back(run);
            } catch (const std::system_error&) {
                return; // the threads there are take the work
            }
        }
    };
    run = [&] {
        std::unique_lock<std::mutex> guard;
        if (sync) guard = std::unique_lock<std::mutex>(sync->lock);
        for (;;) {
            if (sync)
                sync->changed.wait(guard, [&] { return over || failed || taken < queue.size() || wholesLeft == 0; });
            if (over || failed || taken == queue.size()) return;
            Trial& trial = trials[queue[taken++]];
            if (sync) guard.unlock();
            const size_t n = trial.end - trial.begin;
            bool ok = false;
            try {
                const size_t stagedBytes = trial.level == 0 ? staged[trial.piece] : stagedLength(data + trial.begin, n);
                ok = compressPiece(data + trial.begin, n, blockSizeFor(stagedBytes), workFactor, trial.block);
            } catch (const std::bad_alloc&) {}
            if (sync) guard.lock();
            if (!ok) {
                failed = true;
            } else if (trial.level == 0) {
                --wholesLeft;
                if (over || failed) {
                    // stopping: nothing more is queued (nor a thread started)
                } else if (overLimit(packed += trial.block.blockEnd / 8)) {
                    over = true;
                } else if (trial.block.blockEnd / 8 >= kSplitWorth && index[trial.piece].size() > 1) {
                    split[trial.piece] = 1;
                    if (!queued[trial.piece]) {
                        queued[trial.piece] = 1;
                        queue.insert(queue.end(), index[trial.piece].begin() + 1, index[trial.piece].end());
                        grow();
                    }
                }
            }
            if (sync) sync->changed.notify_all();
        }
    };
    if (sync) {
        std::lock_guard<std::mutex> guard(sync->lock);
        grow();
    }
    run();
    for (std::thread& t : threads) t.join();
    if (failed) return PackResult::Failed;
    if (over) return PackResult::OverLimit;

    try {
        std::vector<size_t> chosen;
        size_t bits = 32 + 80;
        for (size_t k = 0; k < ends.size(); ++k) bits += choose(trials, index, split, k, 0, 0, chosen);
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
