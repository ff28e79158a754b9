/*
 * Turns packed block data into plain bytes in a buffer that the caller owns. unpack() picks the
 * method; the bzip2 and LZMA paths each run a decoder over the whole input in a loop that ends at
 * the stream's end, on an error or when a call makes no progress. startLzmaDecoder() is separate
 * so that other code can drive the same decoder itself. The number of bytes produced is reported
 * even when decoding fails midway.
 */
#include "diffengine/Unpack.h"
#include "diffengine/DiffFormat.h"
#include <bzlib.h>
#include <lzma.h>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace diffengine {

namespace {

bool unpackBzip2(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t limit, size_t& produced)
{
    // bzip2 counts its input and output in unsigned int; a larger size would be cut by the casts
    // below.
    if (srcSize > UINT_MAX || limit > UINT_MAX) return false;
    bz_stream s;
    std::memset(&s, 0, sizeof(s));
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(src));
    s.avail_in = static_cast<unsigned>(srcSize);
    s.next_out = reinterpret_cast<char*>(dst);
    s.avail_out = static_cast<unsigned>(limit);
    bool ok = false;
    for (;;) {
        const unsigned inBefore = s.avail_in, outBefore = s.avail_out;
        int rc = BZ2_bzDecompress(&s);
        if (rc == BZ_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != BZ_OK) break;
        // No progress: the input is used up or the stream needs more room than the limit.
        if (s.avail_in == inBefore && s.avail_out == outBefore) break;
    }
    produced = limit - s.avail_out;
    BZ2_bzDecompressEnd(&s);
    return ok;
}

bool unpackLzma(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t limit, size_t& produced)
{
    lzma_stream s = LZMA_STREAM_INIT;
    size_t streamSize = 0;
    if (!startLzmaDecoder(s, src, srcSize, limit, streamSize)) return false;
    lzma_ret rc = LZMA_OK;
    // Set only after startLzmaDecoder(), which resets the whole stream object.
    s.next_in = src;
    s.avail_in = streamSize;
    s.next_out = dst;
    s.avail_out = limit;
    bool ok = false;
    while (s.avail_out > 0) {
        const size_t inBefore = s.avail_in, outBefore = s.avail_out;
        rc = lzma_code(&s, LZMA_FINISH);
        if (rc == LZMA_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != LZMA_OK) break;
        if (s.avail_in == inBefore && s.avail_out == outBefore) break; // out of input
    }
    // Raw LZMA may lack an end mark, so a full buffer is success too. With a limit of 0 the loop
    // never runs, rc is still LZMA_OK and the result is success with 0 bytes.
    if (s.avail_out == 0 && (rc == LZMA_OK || rc == LZMA_STREAM_END)) ok = true;
    produced = limit - s.avail_out;
    lzma_end(&s);
    return ok;
}

} // namespace

bool startLzmaDecoder(lzma_stream& s, const uint8_t* src, size_t srcSize, uint64_t limit, size_t& streamSize)
{
    if (srcSize < kLzmaPropsSize) return false;
    streamSize = srcSize - kLzmaPropsSize;
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, src + streamSize, kLzmaPropsSize) != LZMA_OK) return false;
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    // For a limit of 1000 and a claimed dictionary of 64 MiB, enough is 4096 and dict_size drops
    // to that. The cast can't cut anything, as enough is then below a 32-bit value.
    const uint64_t enough = limit < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : limit;
    if (opt->dict_size > enough) opt->dict_size = static_cast<uint32_t>(enough);
    s = LZMA_STREAM_INIT;
    const lzma_ret rc = lzma_raw_decoder(&s, filters);
    // liblzma allocated the options with malloc, having been given no allocator. The decoder has
    // taken what it needs from them by now.
    free(filters[0].options);
    return rc == LZMA_OK;
}

bool unpack(uint8_t method, const uint8_t* src, size_t srcSize, uint8_t* dst, size_t limit, size_t& produced)
{
    produced = 0;
    switch (method) {
    case kMethodStored:
        if (srcSize > limit) return false;
        // memcpy must not be given null pointers even for 0 bytes, and empty data may come with
        // one.
        if (srcSize) std::memcpy(dst, src, srcSize);
        produced = srcSize;
        return true;
    case kMethodBzip2:
        return unpackBzip2(src, srcSize, dst, limit, produced);
    case kMethodLzma:
        return unpackLzma(src, srcSize, dst, limit, produced);
    default:
        return false;
    }
}

} // namespace diffengine
