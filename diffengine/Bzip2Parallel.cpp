/*
 * Decodes the blocks of one bzip2 stream on worker threads and hands the bytes to one reader in
 * stream order. Workers take block numbers from a shared counter, unpack each block into pieces
 * from a common pool and queue the filled pieces on that block. The reader empties the front
 * block's queue, gives each piece back once it is used up, and moves on when the block is done.
 * One mutex guards the pool, the queues and the block states; piece contents are written and read
 * outside it, by whoever holds the piece.
 */
#include "diffengine/Bzip2Parallel.h"
#include <bzlib.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace diffengine {

namespace {
// Pieces that stay free for the thread of the block being read.
constexpr size_t kReserved = 2;
constexpr size_t kNone = static_cast<size_t>(-1);
std::atomic<int> g_failingBlock{-1};

// The decoder's memory kept by a thread from one block to the next: a decoder takes a few MiB for
// each block, and fresh memory for every block costs the whole process page faults and unmaps.
class KeptMemory {
public:
    ~KeptMemory()
    {
        for (Kept& k : kept_) std::free(k.p);
    }
    static void* take(void* self, int items, int size)
    {
        return static_cast<KeptMemory*>(self)->take(size_t(items) * size_t(size));
    }
    static void give(void* self, void* p) { static_cast<KeptMemory*>(self)->give(p); }

private:
    struct Kept {
        void* p;
        size_t size;
        bool used;
    };
    void* take(size_t size)
    {
        // Only an exact size is reused. The blocks of a stream share one level, so the decoder
        // asks for the same sizes again.
        for (Kept& k : kept_)
            if (!k.used && k.size == size) {
                k.used = true;
                return k.p;
            }
        void* p = std::malloc(size);
        if (p) kept_.push_back({p, size, true});
        return p;
    }
    void give(void* p)
    {
        // Only marks the memory as free for the next block; the destructor releases it when the
        // thread's work ends.
        for (Kept& k : kept_)
            if (k.p == p) k.used = false;
    }
    std::vector<Kept> kept_;
};
} // namespace

uint64_t ParallelBzip2::memory(char level, size_t srcSize, unsigned workers, size_t pieces)
{
    const uint64_t block = uint64_t(level >= '1' && level <= '9' ? level - '0' : 9) * 100000;
    // A block's own stream is at most about its share of the part; a block never packs to much
    // more than its input.
    const uint64_t copy = srcSize < block + block / 8 ? srcSize : block + block / 8;
    // For level '9' and a large source, each worker counts 3,600,000 + 1,012,500 + 65,536 =
    // 4,678,036 bytes.
    return workers * (4 * block + copy + 64 * 1024) + pieces * kPiece;
}

bool ParallelBzip2::start(const uint8_t* src, size_t size, const Bzip2Layout& layout, unsigned workers, size_t pieces)
{
    stop();
    // The source is not copied: it must stay valid until the threads have been joined.
    src_ = src;
    size_ = size;
    layout_ = layout;
    std::vector<uint32_t> crcs;
    for (size_t b = 0; b < layout_.blockStart.size(); ++b) crcs.push_back(bzip2BlockCrc(src, layout_, b));
    // A false start mark adds a wrong checksum to the list, so it is normally caught here, before
    // a thread starts.
    if (bzip2CombinedCrc(crcs) != layout_.streamCrc) return false;
    // With fewer than three pieces, no block but the front one could ever pass the test in
    // takePiece().
    if (pieces < kReserved + 1) pieces = kReserved + 1;
    blocks_.assign(layout_.blockStart.size(), Block{});
    data_.clear();
    length_.assign(pieces, 0);
    free_.clear();
    for (size_t i = 0; i < pieces; ++i) {
        data_.emplace_back(new (std::nothrow) uint8_t[kPiece]);
        if (!data_.back()) {
            data_.clear();
            return false;
        }
        free_.push_back(i);
    }
    front_ = nextBlock_ = heldUsed_ = 0;
    held_ = kNone;
    stop_ = ended_ = failed_ = false;
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (...) {
        // One running thread is enough, since the threads draw block numbers from a shared
        // counter.
        if (threads_.empty()) {
            data_.clear();
            return false;
        }
    }
    return true;
}

void ParallelBzip2::stop()
{
    {
        // Set under the lock, so that a thread between its test and its sleep in takePiece()
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    pieceFree_.notify_all();
    // The threads write into the pieces, so they must have ended before anything is freed.
    for (std::thread& t : threads_) t.join();
    held_ = kNone;
    threads_.clear();
    data_.clear();
    blocks_.clear();
    free_.clear();
}

size_t ParallelBzip2::takePiece(size_t block)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // With two pieces free, the front block's thread gets one and the others wait. Otherwise later
    // blocks could fill the whole pool while the reader waits for the front block, and neither
    // would move.
    pieceFree_.wait(lock, [&] { return stop_ || (!free_.empty() && (block == front_ || free_.size() > kReserved)); });
    if (stop_) return kNone;
    const size_t p = free_.back();
    free_.pop_back();
    return p;
}

void ParallelBzip2::work()
{
    KeptMemory memory;
    for (;;) {
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || nextBlock_ >= blocks_.size()) return;
            index = nextBlock_++;
        }
        decodeBlock(index, &memory);
    }
}

void ParallelBzip2::decodeBlock(size_t index, void* memory)
{
    bool ok = false;
    std::vector<uint8_t> stream;
    bz_stream z;
    std::memset(&z, 0, sizeof(z));
    z.bzalloc = &KeptMemory::take;
    z.bzfree = &KeptMemory::give;
    z.opaque = memory;
    bool open = false;
    try {
        bzip2BlockStream(src_, layout_, index, stream);
        open = BZ2_bzDecompressInit(&z, 0, 0) == BZ_OK;
    } catch (...) {}
    if (open) {
        z.next_in = reinterpret_cast<char*>(stream.data());
        z.avail_in = static_cast<unsigned>(stream.size());
        for (;;) {
            const size_t p = takePiece(index);
            if (p == kNone) break;
            z.next_out = reinterpret_cast<char*>(data_[p].get());
            z.avail_out = static_cast<unsigned>(kPiece);
            int rc = BZ_OK;
            while (z.avail_out > 0) {
                const unsigned inBefore = z.avail_in, outBefore = z.avail_out;
                rc = BZ2_bzDecompress(&z);
                if (rc != BZ_OK) break;
                // BZ_OK without progress means that the input ran out before the end mark; without
                // this test the loop would spin forever.
                if (z.avail_in == inBefore && z.avail_out == outBefore) {
                    rc = BZ_UNEXPECTED_EOF;
                    break;
                }
            }
            const size_t got = kPiece - z.avail_out;
            // When the stream's end is reported only on a fresh piece, got is 0: the piece goes
            // back to the pool and the block still counts as decoded.
            const bool filled = got > 0 && (rc == BZ_OK || rc == BZ_STREAM_END);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (filled) {
                    length_[p] = got;
                    blocks_[index].full.push_back(p);
                } else {
                    free_.push_back(p);
                }
            }
            if (filled)
                pieceReady_.notify_one();
            else
                pieceFree_.notify_all();
            if (static_cast<int>(index) == g_failingBlock) break;
            if (rc == BZ_STREAM_END) ok = true;
            if (rc != BZ_OK) break;
        }
        BZ2_bzDecompressEnd(&z);
    }
    {
        // Reached on every path, also after a failed start of the decoder, because the reader
        // would otherwise wait forever. Both flags change under one lock, so a reader that sees
        // done also sees the verdict.
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_[index].done = true;
        blocks_[index].failed = !ok;
    }
    pieceReady_.notify_one();
}

bool ParallelBzip2::nextPiece(bool take)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failed_ && !ended_) {
        if (front_ >= blocks_.size()) {
            ended_ = true;
            break;
        }
        Block& b = blocks_[front_];
        pieceReady_.wait(lock, [&] { return !b.full.empty() || b.done; });
        // Queued pieces come before the verdict: a failed block still delivers what it decoded
        // before the fault.
        if (!b.full.empty()) {
            if (take) {
                held_ = b.full.front();
                heldUsed_ = 0;
                b.full.pop_front();
            }
            return true;
        }
        if (b.failed) {
            failed_ = true;
        } else {
            ++front_;
            // The next block's thread may now take the last free pieces.
            pieceFree_.notify_all();
        }
    }
    return false;
}

bool ParallelBzip2::endsHere()
{
    // A held piece has unread bytes, since read() lets go of a piece as soon as it is used up.
    if (held_ != kNone) return false;
    return !nextPiece(false) && ended_;
}

namespace testhooks {
void failParallelBzip2Block(int index)
{
    g_failingBlock = index;
}
} // namespace testhooks

size_t ParallelBzip2::read(uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (held_ == kNone && !nextPiece(true)) break;
        // The held piece is the reader's alone: small reads take no lock.
        size_t k = length_[held_] - heldUsed_;
        if (k > n - got) k = n - got;
        std::memcpy(dst + got, data_[held_].get() + heldUsed_, k);
        got += k;
        heldUsed_ += k;
        if (heldUsed_ == length_[held_]) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                free_.push_back(held_);
            }
            pieceFree_.notify_all();
            held_ = kNone;
        }
    }
    return got;
}

} // namespace diffengine
