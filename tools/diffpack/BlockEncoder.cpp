#include "tools/diffpack/BlockEncoder.h"

#include "tools/diffpack/Compressor.h"

#include <limits>
#include <new>
#include <utility>

namespace diffpack {
namespace {

using Part = EncodedBlock::Part;
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

std::vector<uint8_t> methodsFor(MethodChoice choice)
{
    switch (choice) {
    case MethodChoice::Stored: return {diffengine::kMethodStored};
    case MethodChoice::Bzip2: return {diffengine::kMethodBzip2};
    case MethodChoice::Lzma: return {diffengine::kMethodLzma};
    case MethodChoice::Smallest: break;
    }
    return {diffengine::kMethodStored, diffengine::kMethodBzip2, diffengine::kMethodLzma};
}

// Packs one part; stored parts point at the input instead of copying it.
PackResult packPart(uint8_t method, const uint8_t* data, size_t size, size_t limit, Part& part)
{
    part = Part{};
    part.unpacked = size;
    if (method == diffengine::kMethodStored) {
        if (size > limit) return PackResult::OverLimit;
        part.data = data;
        part.size = size;
        return PackResult::Ok;
    }
    const PackResult r = packData(method, data, size, limit, part.owned);
    if (r != PackResult::Ok) {
        part.owned = std::vector<uint8_t>();
        return r;
    }
    part.data = part.owned.data();
    part.size = part.owned.size();
    return r;
}

// The limit for a candidate that must be strictly smaller than the best so far: on a tie the
// earlier form stays (a delta before whole content, stored before bzip2 before LZMA).
size_t below(size_t best) { return best == kUnbounded ? kUnbounded : best - 1; }

struct Input {
    const uint8_t* data;
    size_t size;
};

// Packs every input by `method` within `limit` bytes in all (overhead included). Ok only when
// all parts fit.
PackResult packAll(uint8_t method, const Input* inputs, int count, size_t overhead, size_t limit, Part* out)
{
    if (limit != kUnbounded && limit < overhead) return PackResult::OverLimit;
    size_t used = overhead;
    for (int i = 0; i < count; ++i) {
        const size_t room = limit == kUnbounded ? kUnbounded : limit - used;
        const PackResult r = packPart(method, inputs[i].data, inputs[i].size, room, out[i]);
        if (r != PackResult::Ok) return r;
        used += out[i].size;
    }
    return PackResult::Ok;
}

} // namespace

bool encodeFileBlock(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                     MethodChoice choice, EncodedBlock& block, std::wstring& error, const DeltaProgress& progress)
{
    block.type = diffengine::kBlockWhole;
    block.method = diffengine::kMethodStored;
    block.partCount = 0;
    block.packedSize = 0;
    block.baseSha1 = {};
    block.delta = Delta{};
    if (newSize > std::numeric_limits<uint32_t>::max()) {
        error = L"file too large for a package";
        return false;
    }
    block.resultSize = static_cast<uint32_t>(newSize);
    if (!diffengine::sha1(newData, newSize, block.resultSha1)) {
        error = L"the SHA-1 digest of the new file cannot be computed";
        return false;
    }
    if (newSize == 0) {
        block.partCount = 1;
        block.parts[0] = Part{};
        return true;
    }

    const std::vector<uint8_t> methods = methodsFor(choice);
    size_t best = kUnbounded;
    bool haveDelta = false;

    if (oldData && oldSize > 0) {
        if (!diffengine::sha1(oldData, oldSize, block.baseSha1)) {
            error = L"the SHA-1 digest of the old file cannot be computed";
            return false;
        }
        if (!buildDelta(oldData, oldSize, newData, newSize, block.delta, progress)) {
            error = L"out of memory while building the delta";
            return false;
        }
        // Many short triples can need more control bytes than the applier makes room for; such a
        // file gets whole content instead.
        const bool appliable = block.delta.control.size() <= controlRoom(newSize) &&
                               block.delta.diff.size() <= newSize && block.delta.extra.size() <= newSize;
        const Input inputs[3] = {{block.delta.control.data(), block.delta.control.size()},
                                 {block.delta.diff.data(), block.delta.diff.size()},
                                 {block.delta.extra.data(), block.delta.extra.size()}};
        for (uint8_t m : methods) {
            if (!appliable) break;
            Part parts[3];
            const PackResult r = packAll(m, inputs, 3, diffengine::kDiffDescriptionSize, below(best), parts);
            if (r == PackResult::Failed) { error = L"out of memory while compressing"; return false; }
            if (r != PackResult::Ok) continue;
            best = diffengine::kDiffDescriptionSize + parts[0].size + parts[1].size + parts[2].size;
            block.type = diffengine::kBlockDelta;
            block.method = m;
            block.partCount = 3;
            for (int i = 0; i < 3; ++i) block.parts[i] = std::move(parts[i]);
            haveDelta = true;
        }
        if (!haveDelta) block.delta = Delta{};
    }

    const Input whole = {newData, newSize};
    for (uint8_t m : methods) {
        // Whole content replaces a delta only when strictly smaller.
        Part part;
        const PackResult r = packAll(m, &whole, 1, 0, below(best), &part);
        if (r == PackResult::Failed) { error = L"out of memory while compressing"; return false; }
        if (r != PackResult::Ok) continue;
        best = part.size;
        block.type = diffengine::kBlockWhole;
        block.method = m;
        block.partCount = 1;
        block.parts[0] = std::move(part);
    }
    if (block.type == diffengine::kBlockWhole) {
        block.baseSha1 = {};
        block.delta = Delta{};
        for (int i = 1; i < 3; ++i) block.parts[i] = Part{};
    }
    block.packedSize = best;
    return true;
}

} // namespace diffpack
