// Packing of block data by the package's three methods: stored, one bzip2 stream, and raw LZMA
// followed by its 5 property bytes (the forms the applier unpacks).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace diffpack {

enum class PackResult {
    Ok,
    OverLimit, // the packed form would be larger than the caller's limit; `out` is unspecified
    Failed,    // the compressor failed (out of memory)
};

// Packs `size` bytes by `method` (diffengine::CompressionMethod) into `out`. `limit` bounds the
// packed size so that a search for the smallest form can give up early on a losing method.
// Empty input gives an empty stored form and a complete (tiny) stream for the other methods.
PackResult packData(uint8_t method, const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);

// What the data is, for the LZMA settings that suit it: content as is (a file, literal bytes), the
// control triples of a delta, or its difference bytes.
enum class PackContent { Plain, Control, Difference };

// A limit that other trials may lower while this one runs: packing stops once `used` bytes
// before it plus its own output pass the smallest total another method has reached.
struct SharedLimit {
    const std::atomic<size_t>* best = nullptr;
    size_t used = 0;
};
// How far a packing had got: after `input` bytes in, `output` bytes out.
struct PackPoint {
    size_t input;
    size_t output;
};
using PackProfile = std::vector<PackPoint>;

// The limit of a trial and the references of its parts, known only while the trial runs: LZMA
// packs a delta's parts beside the bzip2 trial whose result gives them. A packing that meets
// them late applies to where it stood at each step the checks it would have made with them known
// from the start, so it stops exactly where it would have stopped: its result never depends on
// when they came.
class LateLimit {
public:
    // `limit` bounds the whole trial (every part and its overhead); `references[i]` is the profile
    // of part i, read only after this call.
    void publish(size_t limit, const PackProfile* references);
    bool known() const { return known_.load(std::memory_order_acquire); }
    // Waits for publish().
    void wait() const;
    // Waits until a packing waits for publish() (it has done all it can without the limit).
    void awaitWaiter() const;
    // Valid once known.
    size_t limit() const { return limit_; }
    const PackProfile* reference(int part) const { return references_ ? &references_[part] : nullptr; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
    mutable std::condition_variable waiting_;
    mutable int waiters_ = 0;
    std::atomic<bool> known_{false};
    size_t limit_ = 0;
    const PackProfile* references_ = nullptr;
};

// Extra knowledge for one packing. bzip2 records in `record` where its blocks end; LZMA given
// such a `reference` of the same data stops early once its output, scaled by how much of the
// reference's output the same input took, is well on its way past `limit` (OverLimit). With
// `late`, the limit is the late one less `lateUsed` (what the trial's other parts and overhead
// take before this part), and the reference that of part `latePart`; the `limit` given is not
// used.
struct PackHints {
    PackContent content = PackContent::Plain;
    PackProfile* record = nullptr;
    const PackProfile* reference = nullptr;
    const LateLimit* late = nullptr;
    int latePart = 0;
    size_t lateUsed = 0;
};
PackResult packData(uint8_t method, const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                    const SharedLimit& shared, const PackHints& hints);

} // namespace diffpack

namespace diffpack {

// Memory the LZMA encoder takes for input of `size` bytes (its dictionary follows the size).
uint64_t lzmaEncoderMemory(size_t size);

} // namespace diffpack
