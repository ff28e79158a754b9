/*
 * Decodes one part of a delta piece by piece, so that the caller needs no buffer for the whole
 * part. After open has chosen a decoder, read hands out bytes up to the limit, and drain runs
 * through the rest and tells whether the part ended properly. Large bzip2 parts can be decoded on
 * several threads; if that fails, the single decoder starts over and skips what was already
 * delivered. The flags ended_ and corrupt_ carry the outcome between calls, and once either is set
 * read returns 0.
 */
#include "diffengine/PartStream.h"
#include "diffengine/Unpack.h"
#include "diffengine/DiffFormat.h"
#include "diffengine/Bzip2Layout.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace diffengine {

PartStream::~PartStream()
{
    close();
}

void PartStream::close()
{
    // Each decoder is released only if its flag says it was started, and the flags are then reset,
    // so close may be called repeatedly and before a new open.
    if (bzOpen_) BZ2_bzDecompressEnd(&bz_);
    if (lzOpen_) lzma_end(&lz_);
    bzOpen_ = lzOpen_ = false;
    if (parallel_) par_.stop();
    parallel_ = false;
}

namespace {
// Below this a part decodes in a few milliseconds: threads would cost more than they save.
constexpr size_t kParallelLeast = 64 * 1024;
// Output pieces for the threads: room for them to decode ahead while the reader uses earlier
// blocks. A block of a diff part often unpacks to a few MiB; with more threads the reader moves
// on to blocks decoded long before, which must then still be held.
size_t piecesFor(unsigned workers)
{
    // Two workers get 8 pieces, three get 24.
    return workers * (workers > 2 ? 8 : 4);
}
} // namespace

bool PartStream::canDecodeInParallel(uint8_t method, size_t srcSize)
{
    return method == kMethodBzip2 && srcSize >= kParallelLeast;
}

bool PartStream::startBzip2()
{
    std::memset(&bz_, 0, sizeof(bz_));
    // The zeroed structure leaves the allocator pointers null, which makes the library use malloc
    // and free.
    if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return false;
    bzOpen_ = true;
    bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(src_));
    bz_.avail_in = static_cast<unsigned>(srcSize_);
    return true;
}

// Replaces the threads with the single decoder, placed `given` bytes into the output. For 120000
// bytes it decodes and discards 65536, then 54464. Skipping may already meet the stream's end and
// set ended_, so callers test that before reading on.
bool PartStream::fallBack(uint64_t given)
{
    par_.stop();
    parallel_ = false;
    if (!startBzip2()) {
        corrupt_ = true;
        return false;
    }
    std::vector<uint8_t> scratch(64 * 1024);
    while (given > 0) {
        const size_t want = given < scratch.size() ? static_cast<size_t>(given) : scratch.size();
        // Calls readBzip2 rather than read, because these bytes are already counted in produced_
        // or about to be.
        if (readBzip2(scratch.data(), want) != want) {
            corrupt_ = true;
            return false;
        }
        given -= want;
    }
    return true;
}

size_t PartStream::readParallel(uint8_t* dst, size_t n)
{
    size_t got = par_.read(dst, n);
    if (par_.failed()) {
        // The bytes in `got` are right in front of the failure and not yet in produced_, so both
        // are skipped; the rest of the request is then filled by the single decoder.
        if (!fallBack(produced_ + got)) return got;
        if (got < n && !ended_) got += readBzip2(dst + got, n - got);
    } else if (par_.ended()) {
        ended_ = true;
    }
    return got;
}

bool PartStream::open(uint8_t method, const uint8_t* src, size_t srcSize, uint64_t limit, uint64_t room,
                      unsigned workers)
{
    close();
    method_ = method;
    // The source is not copied; it must stay in place as long as the stream is read.
    src_ = src;
    srcSize_ = srcSize;
    stored_ = 0;
    produced_ = 0;
    ended_ = false;
    // Each early return below thus leaves a stream from which read gives nothing and drain reports
    // failure.
    corrupt_ = true; // until the decoder is ready
    limit_ = limit;
    if (limit > room) return false;
    switch (method) {
    case kMethodStored:
        if (srcSize > limit) return false;
        limit_ = srcSize;
        break;
    case kMethodBzip2:
        if (srcSize > UINT_MAX) return false;
        if (workers > 1 && canDecodeInParallel(method, srcSize)) {
            Bzip2Layout layout;
            if (findBzip2Blocks(src, srcSize, layout) && layout.blockStart.size() > 1) {
                // No more threads than blocks: 3 blocks with 8 workers start 3 threads. If the
                // threads cannot start, or there is just one block, the single decoder takes over
                // below.
                const unsigned threads =
                    layout.blockStart.size() < workers ? static_cast<unsigned>(layout.blockStart.size()) : workers;
                parallel_ = par_.start(src, srcSize, layout, threads, piecesFor(workers));
            }
        }
        if (!parallel_ && !startBzip2()) return false;
        break;
    case kMethodLzma: {
        size_t streamSize = 0;
        if (!startLzmaDecoder(lz_, src, srcSize, limit, streamSize)) return false;
        lzOpen_ = true;
        lz_.next_in = src;
        lz_.avail_in = streamSize;
        break;
    }
    default:
        return false;
    }
    corrupt_ = false;
    return true;
}

size_t PartStream::read(uint8_t* dst, size_t n)
{
    if (corrupt_ || ended_) return 0;
    const uint64_t left = limit_ - produced_;
    // With a limit of 100000 and 65536 bytes produced, a request for 65536 is cut to 34464.
    if (n > left) n = static_cast<size_t>(left);
    if (n == 0) return 0;
    size_t got = 0;
    switch (method_) {
    case kMethodStored:
        std::memcpy(dst, src_ + stored_, n);
        stored_ += n;
        got = n;
        break;
    case kMethodBzip2:
        got = parallel_ ? readParallel(dst, n) : readBzip2(dst, n);
        break;
    default:
        got = readLzma(dst, n);
        break;
    }
    produced_ += got;
    if (method_ == kMethodStored && produced_ == limit_) ended_ = true;
    return got;
}

size_t PartStream::readBzip2(uint8_t* dst, size_t n)
{
    bz_.next_out = reinterpret_cast<char*>(dst);
    bz_.avail_out = static_cast<unsigned>(n);
    while (bz_.avail_out > 0) {
        const unsigned inBefore = bz_.avail_in, outBefore = bz_.avail_out;
        const int rc = BZ2_bzDecompress(&bz_);
        if (rc == BZ_STREAM_END) {
            ended_ = true;
            break;
        }
        if (rc != BZ_OK) {
            corrupt_ = true;
            break;
        }
        // No progress: the input is used up before the stream's end.
        if (bz_.avail_in == inBefore && bz_.avail_out == outBefore) {
            corrupt_ = true;
            break;
        }
    }
    return n - bz_.avail_out;
}

size_t PartStream::readLzma(uint8_t* dst, size_t n)
{
    lz_.next_out = dst;
    lz_.avail_out = n;
    while (lz_.avail_out > 0) {
        const size_t inBefore = lz_.avail_in, outBefore = lz_.avail_out;
        // The whole input is present from the start, hence LZMA_FINISH on each call.
        const lzma_ret rc = lzma_code(&lz_, LZMA_FINISH);
        if (rc == LZMA_STREAM_END) {
            ended_ = true;
            break;
        }
        if (rc != LZMA_OK) {
            corrupt_ = true;
            break;
        }
        if (lz_.avail_in == inBefore && lz_.avail_out == outBefore) { // out of input
            corrupt_ = true;
            break;
        }
    }
    return n - lz_.avail_out;
}

bool PartStream::drain()
{
    if (corrupt_) return false;
    if (ended_) return true;
    std::vector<uint8_t> scratch(64 * 1024);
    while (!corrupt_ && !ended_ && produced_ < limit_) read(scratch.data(), scratch.size());
    if (corrupt_) return false;
    // For stored and LZMA parts reaching the limit is enough; an LZMA stream need not show an end
    // marker.
    if (ended_ || method_ != kMethodBzip2) return true;
    // The limit is reached: a bzip2 stream must still end there, with nothing more to give.
    if (parallel_) {
        if (par_.endsHere()) {
            ended_ = true;
            return true;
        }
        // The threads could not confirm the end, so the single decoder goes back to the same
        // position and decides.
        if (!fallBack(produced_)) return false;
        if (ended_) return true;
    }
    for (;;) {
        // With no output room the decoder can only take in the closing bytes. If it has more
        // output to give, it stops consuming input and the part counts as corrupt.
        char none = 0;
        bz_.next_out = &none;
        bz_.avail_out = 0;
        const unsigned inBefore = bz_.avail_in;
        const int rc = BZ2_bzDecompress(&bz_);
        if (rc == BZ_STREAM_END) {
            ended_ = true;
            return true;
        }
        if (rc != BZ_OK || bz_.avail_in == inBefore) {
            corrupt_ = true;
            return false;
        }
    }
}

uint64_t PartStream::decoderMemory(uint8_t method, const uint8_t* src, size_t srcSize, uint64_t limit, unsigned workers)
{
    switch (method) {
    case kMethodBzip2: {
        if (workers > 1 && canDecodeInParallel(method, srcSize))
            return ParallelBzip2::memory(static_cast<char>(src[3]), srcSize, workers, piecesFor(workers));
        // The decoder keeps one block of 4-byte entries; the header's level gives its size, and
        // it never holds more entries than the part has bytes.
        uint64_t level = 9;
        if (srcSize >= 4 && src[3] >= '1' && src[3] <= '9') level = src[3] - '0';
        uint64_t block = level * 100000;
        // Level 9 gives 900000 entries, or 3665536 bytes with the 64 KiB on top; a limit of 100000
        // lowers that to 465536.
        if (limit < block) block = limit;
        return 4 * block + 64 * 1024;
    }
    case kMethodLzma: {
        uint64_t dict = limit;
        if (srcSize >= kLzmaPropsSize) {
            uint32_t d;
            // The dictionary size is the last 4 of the 5 property bytes. A limit of 1 MiB with an
            // 8 MiB dictionary counts as 1 MiB.
            std::memcpy(&d, src + srcSize - kLzmaPropsSize + 1, sizeof(d));
            if (d < dict) dict = d;
        }
        if (dict < LZMA_DICT_SIZE_MIN) dict = LZMA_DICT_SIZE_MIN;
        return dict + 64 * 1024;
    }
    default:
        return 0;
    }
}

} // namespace diffengine
