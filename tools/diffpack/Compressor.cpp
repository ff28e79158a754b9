#include "tools/diffpack/Compressor.h"

#include "diffengine/DiffFormat.h"

#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace diffpack {
namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr size_t kSlice = 64 * 1024;
// The LZMA preset: level 6 uses a dictionary of up to 8 MiB (about 94 MiB to encode, the
// dictionary plus a little to decode), which suits the 32-bit applier.
constexpr uint32_t kLzmaPreset = 6;
constexpr int kBzipBlockSize = 9;

// Appends up to `n` bytes of `chunk` to out; false when that would pass the limit or the
// shared limit.
bool appendBounded(std::vector<uint8_t>& out, const uint8_t* chunk, size_t n, size_t limit, const SharedLimit& shared)
{
    if (n > limit || out.size() > limit - n) return false;
    if (shared.best) {
        const size_t best = shared.best->load(std::memory_order_relaxed);
        if (shared.used > best || out.size() + n > best - shared.used) return false;
    }
    out.insert(out.end(), chunk, chunk + n);
    return true;
}

PackResult packBzip2(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                     const SharedLimit& shared)
{
    bz_stream s;
    std::memset(&s, 0, sizeof s);
    if (BZ2_bzCompressInit(&s, kBzipBlockSize, 0, 0) != BZ_OK) return PackResult::Failed;
    std::vector<uint8_t> chunk(kChunk);
    const uint8_t* in = data;
    size_t left = size;
    PackResult result = PackResult::Ok;
    for (;;) {
        // bzip2 counts in unsigned int; feed at most 1 GiB at a time.
        if (s.avail_in == 0 && left > 0) {
            const size_t n = std::min<size_t>(left, 1u << 30);
            s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
            s.avail_in = static_cast<unsigned int>(n);
            in += n;
            left -= n;
        }
        s.next_out = reinterpret_cast<char*>(chunk.data());
        s.avail_out = static_cast<unsigned int>(chunk.size());
        const int rc = BZ2_bzCompress(&s, left > 0 ? BZ_RUN : BZ_FINISH);
        const size_t produced = chunk.size() - s.avail_out;
        if (!appendBounded(out, chunk.data(), produced, limit, shared)) {
            result = PackResult::OverLimit;
            break;
        }
        if (rc == BZ_STREAM_END) break;
        if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK) {
            result = PackResult::Failed;
            break;
        }
    }
    BZ2_bzCompressEnd(&s);
    return result;
}

// The preset's options with a dictionary no larger than the data: the reader allocates what
// the properties say.
bool lzmaOptions(size_t size, lzma_options_lzma& options)
{
    if (lzma_lzma_preset(&options, kLzmaPreset)) return false;
    // Delta streams hold long runs of zero difference bytes, which longer matches code in far
    // fewer symbols than the preset's 64: 128 made the difference bytes of a 54 MB program's
    // delta 14 % smaller for 2.7 times the time; 273 gains 28 % but takes seven times as long.
    options.nice_len = 128;
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < size && dict < options.dict_size) dict <<= 1;
    options.dict_size = std::min(dict, options.dict_size);
    return true;
}

PackResult packLzma(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                    const SharedLimit& shared)
{
    lzma_options_lzma options;
    if (!lzmaOptions(size, options)) return PackResult::Failed;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[diffengine::kLzmaPropsSize];
    uint32_t propsSize = 0;
    if (lzma_properties_size(&propsSize, filters) != LZMA_OK || propsSize != sizeof props ||
        lzma_properties_encode(filters, props) != LZMA_OK)
        return PackResult::Failed;
    if (limit < sizeof props) return PackResult::OverLimit;
    const size_t streamLimit = limit - sizeof props;

    lzma_stream s = LZMA_STREAM_INIT;
    // The raw LZMA1 encoder ends its stream with an end mark, since it is told no size.
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) return PackResult::Failed;
    std::vector<uint8_t> chunk(kChunk);
    // Input goes in in slices so that the output size is checked against the limit often: a
    // losing method then stops after a small part of the data, not after a full output chunk.
    const uint8_t* in = data;
    size_t left = size;
    PackResult result = PackResult::Ok;
    for (;;) {
        if (s.avail_in == 0 && left > 0) {
            const size_t n = std::min(left, kSlice);
            s.next_in = in;
            s.avail_in = n;
            in += n;
            left -= n;
        }
        s.next_out = chunk.data();
        s.avail_out = chunk.size();
        const lzma_ret rc = lzma_code(&s, left > 0 || s.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        const size_t produced = chunk.size() - s.avail_out;
        if (!appendBounded(out, chunk.data(), produced, streamLimit, shared)) {
            result = PackResult::OverLimit;
            break;
        }
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK) {
            result = PackResult::Failed;
            break;
        }
    }
    lzma_end(&s);
    if (result == PackResult::Ok) out.insert(out.end(), props, props + sizeof props);
    return result;
}

} // namespace

uint64_t lzmaEncoderMemory(size_t size)
{
    lzma_options_lzma options;
    if (!lzmaOptions(size, options)) return 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t m = lzma_raw_encoder_memusage(filters);
    return m == UINT64_MAX ? 0 : m;
}

PackResult packData(uint8_t method, const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    return packData(method, data, size, limit, out, SharedLimit{});
}

PackResult packData(uint8_t method, const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                    const SharedLimit& shared)
{
    out.clear();
    try {
        switch (method) {
        case diffengine::kMethodStored:
            if (size > limit) return PackResult::OverLimit;
            out.assign(data, data + size);
            return PackResult::Ok;
        case diffengine::kMethodBzip2:
            return packBzip2(data, size, limit, out, shared);
        case diffengine::kMethodLzma:
            return packLzma(data, size, limit, out, shared);
        default:
            return PackResult::Failed;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return PackResult::Failed;
    }
}

} // namespace diffpack
