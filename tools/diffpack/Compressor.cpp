#include "tools/diffpack/Compressor.h"

#include "tools/diffpack/Bzip2Blocks.h"
#include "tools/diffpack/CodecMemory.h"

#include "diffengine/DiffFormat.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace diffpack {
namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr size_t kSlice = 64 * 1024;
// The LZMA preset: level 6 uses a dictionary of up to 8 MiB (about 94 MiB to encode, the
// dictionary plus a little to decode), which suits the 32-bit applier.
constexpr uint32_t kLzmaPreset = 6;
constexpr size_t kUnlimited = static_cast<size_t>(-1);
// The largest dictionary of difference bytes.
constexpr uint32_t kDifferenceDictionary = 1u << 20;

// LZMA packings of at most this many bytes take their work memory from CodecMemory.
constexpr size_t kPooledLzma = 256 * 1024;
const lzma_allocator kPooled = {[](void*, size_t n, size_t size) { return codecAlloc(n * size); },
                                [](void*, void* block) { codecFree(block); }, nullptr};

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

// The preset's options, tuned to the kind of content, with a dictionary no larger than the
// data: the reader allocates what the properties say.
bool lzmaOptions(size_t size, PackContent content, lzma_options_lzma& options)
{
    if (lzma_lzma_preset(&options, kLzmaPreset)) return false;
    switch (content) {
    case PackContent::Plain:
        // Longer matches than the preset's 64 pay on programs' literal bytes and cost little there.
        options.nice_len = 128;
        break;
    case PackContent::Control:
        // 12-byte triples of 32-bit numbers: the position within a number predicts its byte
        // far better than the byte before it.
        options.lc = 0;
        options.lp = 2;
        options.pb = 2;
        options.nice_len = 273;
        break;
    case PackContent::Difference:
        // Mostly zero bytes with sparse differences at no fixed alignment. Longer matches pack
        // them smaller (128: 11 % on a 54 MB program) but take over twice as long, and bzip2
        // packs this content smaller still; the preset's length keeps a losing trial short.
        options.lc = 1;
        options.lp = 0;
        options.pb = 0;
        // The applier's decoder holds the whole dictionary while it builds the result, beside
        // the base file's cache; matches of difference bytes lie close (a larger dictionary
        // gained 0.1 % on a 9 MB script's 41 KB part), so 1 MiB leaves that memory to the cache.
        options.dict_size = std::min<uint32_t>(options.dict_size, kDifferenceDictionary);
        break;
    }
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    while (dict < size && dict < options.dict_size) dict <<= 1;
    options.dict_size = std::min(dict, options.dict_size);
    return true;
}

// A trial that is well on its way past its limit stops: once a sixteenth of the input is in, the
// output so far, scaled to the whole input by the reference's output for the same input (taken
// as even within each of its blocks), must stay within the limit plus a third, and from an
// eighth on within the limit plus a twentieth. Difference bytes are far from even (a program's
// tables at the end pack much worse than its code), so a plain scaling by input would let a
// losing trial run nearly to the end. The projection starts high and falls as the encoder's
// model settles (on a program's difference bytes 1.50 of the limit at a sixteenth, 1.38 at an
// eighth, about 1.30 at the end), hence the wider margin early. The check depends on the
// trial's own progress and the reference only, so the choice does not depend on thread timing.
bool projectedOver(size_t produced, size_t consumed, size_t size, size_t limit, const PackProfile* reference)
{
    if (limit == kUnlimited || consumed < size / 16 || consumed == 0) return false;
    double share = double(consumed) / double(size); // of the whole output, at `consumed`
    if (reference && !reference->empty() && reference->back().input == size && reference->back().output > 0) {
        size_t fromIn = 0, fromOut = 0;
        for (const PackPoint& p : *reference) {
            if (consumed <= p.input) {
                const double part = p.input > fromIn ? double(consumed - fromIn) / double(p.input - fromIn) : 1.0;
                share = (double(fromOut) + part * double(p.output - fromOut)) / double(reference->back().output);
                break;
            }
            fromIn = p.input;
            fromOut = p.output;
        }
    }
    if (share <= 0) return false;
    const double margin = consumed < size / 8 ? 4.0 / 3.0 : 1.05;
    return double(produced) / share > double(limit) * margin;
}

// The limit a packing of `hints.late` has once it is known (it waits for it), as the caller
// would have given it: the trial's limit less what comes before this part.
size_t lateLimit(const PackHints& hints, const PackProfile*& reference)
{
    hints.late->wait();
    reference = hints.late->reference(hints.latePart);
    const size_t whole = hints.late->limit();
    if (whole == kUnlimited) return kUnlimited;
    return whole < hints.lateUsed ? 0 : whole - hints.lateUsed;
}

PackResult packLzma(const uint8_t* data, size_t size, const PackHints& hints, size_t limit, std::vector<uint8_t>& out,
                    const SharedLimit& shared)
{
    lzma_options_lzma options;
    if (!lzmaOptions(size, hints.content, options)) return PackResult::Failed;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[diffengine::kLzmaPropsSize];
    uint32_t propsSize = 0;
    if (lzma_properties_size(&propsSize, filters) != LZMA_OK || propsSize != sizeof props ||
        lzma_properties_encode(filters, props) != LZMA_OK)
        return PackResult::Failed;
    // Until a late limit is known, the steps are recorded (input taken, output so far) instead of
    // checked.
    const PackProfile* reference = hints.reference;
    bool settled = hints.late == nullptr;
    PackProfile pending;
    auto settle = [&]() -> bool {
        limit = lateLimit(hints, reference);
        settled = true;
        if (limit < sizeof props) return false;
        const size_t streamLimit = limit - sizeof props;
        for (const PackPoint& p : pending)
            if (p.output > streamLimit || projectedOver(p.output, p.input, size, streamLimit, reference)) return false;
        return true;
    };
    if (settled && limit < sizeof props) return PackResult::OverLimit;
    // The reader decodes until the unpacked length it knows is produced, so the stream needs no
    // end mark (about 5 bytes), and empty data needs no stream at all: the properties alone.
    if (size == 0) {
        if (!settled && !settle()) return PackResult::OverLimit;
        out.assign(props, props + sizeof props);
        return PackResult::Ok;
    }
    const lzma_filter noEndMark[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    options.ext_flags = 0;
    lzma_set_ext_size(options, size);

    // Not cleared first: only the part the encoder writes is ever touched.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    lzma_stream s = LZMA_STREAM_INIT;
    // A small part's work areas come from the thread's kept memory. liblzma clears its hash
    // tables itself when given an allocator, which would cost a large part more than the fresh,
    // lazily cleared blocks it otherwise gets.
    if (size <= kPooledLzma) s.allocator = &kPooled;
    if (lzma_raw_encoder(&s, noEndMark) != LZMA_OK) return PackResult::Failed;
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
        s.next_out = chunk.get();
        s.avail_out = kChunk;
        const lzma_ret rc = lzma_code(&s, left > 0 || s.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
        const size_t produced = kChunk - s.avail_out;
        const size_t consumed = size - left - s.avail_in;
        if (!settled && hints.late->known() && !settle()) {
            result = PackResult::OverLimit;
            break;
        }
        if (!settled) {
            out.insert(out.end(), chunk.get(), chunk.get() + produced);
            pending.push_back({consumed, out.size()});
        } else if (!appendBounded(out, chunk.get(), produced, limit - sizeof props, shared) ||
                   projectedOver(out.size(), consumed, size, limit - sizeof props, reference)) {
            result = PackResult::OverLimit;
            break;
        }
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK) {
            // The checks of this step come first, as they would with the limit known.
            result = !settled && !settle() ? PackResult::OverLimit : PackResult::Failed;
            break;
        }
    }
    lzma_end(&s);
    if (result == PackResult::Ok && !settled && !settle()) result = PackResult::OverLimit;
    if (result == PackResult::Ok) out.insert(out.end(), props, props + sizeof props);
    return result;
}

} // namespace

void LateLimit::publish(size_t limit, const PackProfile* references)
{
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = limit;
    references_ = references;
    known_.store(true, std::memory_order_release);
    published_.notify_all();
}

void LateLimit::wait() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiters_;
    waiting_.notify_all();
    published_.wait(lock, [&] { return known(); });
}

void LateLimit::awaitWaiter() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.wait(lock, [&] { return waiters_ > 0 || known(); });
}

uint64_t lzmaEncoderMemory(size_t size)
{
    lzma_options_lzma options;
    if (!lzmaOptions(size, PackContent::Plain, options)) return 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t m = lzma_raw_encoder_memusage(filters);
    return m == UINT64_MAX ? 0 : m;
}

PackResult packData(uint8_t method, const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out)
{
    return packData(method, data, size, limit, out, SharedLimit{}, PackHints{});
}

PackResult packData(uint8_t method, const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                    const SharedLimit& shared, const PackHints& hints)
{
    out.clear();
    try {
        switch (method) {
        case diffengine::kMethodStored:
            if (size > limit) return PackResult::OverLimit;
            out.assign(data, data + size);
            return PackResult::Ok;
        case diffengine::kMethodBzip2:
            return packBzip2Blocks(data, size, limit, out, shared, hints.record, hints.content);
        case diffengine::kMethodLzma:
            return packLzma(data, size, hints, limit, out, shared);
        default:
            return PackResult::Failed;
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return PackResult::Failed;
    }
}

} // namespace diffpack
