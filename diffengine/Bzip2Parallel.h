// A bzip2 stream decoded block by block on several threads and read back in order. Each block is
// decoded as a stream of its own (see Bzip2Layout.h) into output pieces from a shared pool; the
// thread of the block being read may always take a free piece, the others only while a few stay
// free, so reading always makes progress and the decoded output held ahead stays bounded.
// A block that does not decode ends the reading with failed(): the caller decodes the stream as a
// whole from then on, which decides whether the data is really corrupt.
#pragma once
#include "diffengine/Bzip2Layout.h"
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace diffengine {

class ParallelBzip2 {
public:
    static constexpr size_t kPiece = 256 * 1024;

    ParallelBzip2() = default;
    ~ParallelBzip2() { stop(); }
    ParallelBzip2(const ParallelBzip2&) = delete;
    ParallelBzip2& operator=(const ParallelBzip2&) = delete;

    // Starts `workers` threads on the blocks of `layout` (found in `src`) with `pieces` output
    // pieces. False when the stored combined checksum does not match the blocks' checksums or
    // memory or a thread cannot be had (nothing runs then).
    bool start(const uint8_t* src, size_t size, const Bzip2Layout& layout, unsigned workers, size_t pieces);
    // Up to `n` decoded bytes in stream order; fewer when the stream ended or a block failed.
    size_t read(uint8_t* dst, size_t n);
    // Once the reader has all it wants: true when the stream ends there, with nothing more to give.
    bool endsHere();
    bool ended() const { return ended_; }
    bool failed() const { return failed_; }
    // Ends the threads and frees the pieces.
    void stop();

    // The memory the decoder touches at most: the threads' decoder states and block copies and
    // the pieces.
    static uint64_t memory(char level, size_t srcSize, unsigned workers, size_t pieces);

private:
    struct Block {
        std::deque<size_t> full; // pieces decoded, in order
        bool done = false;
        bool failed = false;
    };
    void work();
    // `memory`: the thread's kept decoder memory.
    void decodeBlock(size_t index, void* memory);
    size_t takePiece(size_t block);
    // The reader's next piece of the front block (taken when `take`, else only waited for),
    // moving on over finished blocks; false at the stream's end or when a block failed.
    bool nextPiece(bool take);

    const uint8_t* src_ = nullptr;
    size_t size_ = 0;
    Bzip2Layout layout_;
    std::vector<Block> blocks_;
    std::vector<std::unique_ptr<uint8_t[]>> data_;
    std::vector<size_t> length_;
    std::vector<size_t> free_;
    size_t front_ = 0;     // the block being read
    size_t nextBlock_ = 0; // the next block a thread takes
    // The piece the reader holds (taken from the front block) and how much of it was read.
    size_t held_ = static_cast<size_t>(-1);
    size_t heldUsed_ = 0;
    bool stop_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable pieceFree_;  // the threads wait for pieces
    std::condition_variable pieceReady_; // the reader waits for decoded pieces
    std::vector<std::thread> threads_;
};

namespace testhooks {
// Makes block `index` of every threaded decoding fail after its first piece, as a block that
// does not decode on its own would (a mark met by chance inside compressed data); -1 ends it.
void failParallelBzip2Block(int index);
} // namespace testhooks

} // namespace diffengine
