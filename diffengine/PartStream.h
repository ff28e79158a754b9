// One part of a delta (control, diff or extra) decoded piece by piece, so that a part never needs
// a buffer of its whole unpacked length. The rules are those of unpack(): stored data must fit its
// room and is given as is; a bzip2 stream must end within the part's unpacked length; raw LZMA is
// decoded until that length or its end mark, and running out of input first is a failure.
// A bzip2 part of several blocks may be decoded on several threads; what is read and whether the
// part is sound stay exactly those of decoding it as a whole, to which it falls back when a block
// does not decode on its own.
#pragma once
#include "diffengine/Bzip2Parallel.h"
#include <bzlib.h>
#include <lzma.h>
#include <cstddef>
#include <cstdint>

namespace diffengine {

class PartStream {
public:
    PartStream() = default;
    ~PartStream();
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    // Starts decoding `src` (its stored bytes) by `method`. `limit` is the most the part may
    // produce: its stored length for stored data, its recorded unpacked length otherwise; `room`
    // is what the applier allows it. False when the part cannot be read at all (a limit above the
    // room, bad properties, an unknown method, no memory for the decoder). `workers` above 1 lets
    // a bzip2 part of several blocks be decoded on that many threads.
    bool open(uint8_t method, const uint8_t* src, size_t srcSize, uint64_t limit, uint64_t room, unsigned workers = 1);

    // Decodes up to `n` bytes into `dst`; fewer only at the part's end or when it is corrupt.
    size_t read(uint8_t* dst, size_t n);
    // Decodes the rest of the part, dropping it; true when the whole part is sound by the rules
    // above (it is corrupt otherwise, whatever was read from it before).
    bool drain();

    bool corrupt() const { return corrupt_; }
    // Whether the part is being decoded on threads (a decoding that fell back is not).
    bool onThreads() const { return parallel_; }
    // True when nothing more can come: the stream ended or the limit was reached.
    bool exhausted() const { return ended_ || produced_ >= limit_; }
    uint64_t produced() const { return produced_; }

    // The memory a decoder of this part touches at most (with `workers` threads), for planning
    // how many parts are decoded at once.
    static uint64_t decoderMemory(uint8_t method, const uint8_t* src, size_t srcSize, uint64_t limit,
                                  unsigned workers = 1);
    // Whether a part is worth decoding on several threads: bzip2 of some size.
    static bool canDecodeInParallel(uint8_t method, size_t srcSize);

private:
    size_t readBzip2(uint8_t* dst, size_t n);
    size_t readLzma(uint8_t* dst, size_t n);
    size_t readParallel(uint8_t* dst, size_t n);
    bool startBzip2();
    // Leaves the threaded decoding for the decoder of the whole stream, which first decodes
    // again what was already given (`given` bytes); false when that fails (the part is corrupt).
    bool fallBack(uint64_t given);
    void close();

    uint8_t method_ = 0;
    const uint8_t* src_ = nullptr;
    size_t srcSize_ = 0;
    size_t stored_ = 0; // stored data given so far
    uint64_t limit_ = 0;
    uint64_t produced_ = 0;
    bool ended_ = false;   // the stream's end was met
    bool corrupt_ = false; // the part breaks the rules
    bool bzOpen_ = false;
    bool lzOpen_ = false;
    bool parallel_ = false;
    ParallelBzip2 par_;
    bz_stream bz_{};
    lzma_stream lz_ = LZMA_STREAM_INIT;
};

} // namespace diffengine
