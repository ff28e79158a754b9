#include "tools/diffpack/BlockEncoder.h"

#include "tools/diffpack/Compressor.h"

#include <atomic>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace diffpack {
namespace {

using Part = EncodedBlock::Part;
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

std::vector<uint8_t> methodsFor(MethodChoice choice)
{
    switch (choice) {
    case MethodChoice::Stored:
        return {diffengine::kMethodStored};
    case MethodChoice::Bzip2:
        return {diffengine::kMethodBzip2};
    case MethodChoice::Lzma:
        return {diffengine::kMethodLzma};
    case MethodChoice::Smallest:
        break;
    }
    return {diffengine::kMethodStored, diffengine::kMethodBzip2, diffengine::kMethodLzma};
}

// Packs one part; stored parts point at the input instead of copying it.
PackResult packPart(uint8_t method, const uint8_t* data, size_t size, size_t limit, Part& part,
                    const SharedLimit& shared = {})
{
    part = Part{};
    part.unpacked = size;
    if (method == diffengine::kMethodStored) {
        if (size > limit) return PackResult::OverLimit;
        part.data = data;
        part.size = size;
        return PackResult::Ok;
    }
    const PackResult r = packData(method, data, size, limit, part.owned, shared);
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
size_t below(size_t best)
{
    return best == kUnbounded ? kUnbounded : best - 1;
}

struct Input {
    const uint8_t* data;
    size_t size;
};

// Packs every input by `method` within `limit` bytes in all (overhead included). Ok only when
// all parts fit.
// With `shared`, packing also stops once the total passes the best total another method has
// reached meanwhile (a tie still completes, so that the earlier method keeps it).
PackResult packAll(uint8_t method, const Input* inputs, int count, size_t overhead, size_t limit, Part* out,
                   const std::atomic<size_t>* shared = nullptr)
{
    if (limit != kUnbounded && limit < overhead) return PackResult::OverLimit;
    size_t used = overhead;
    for (int i = 0; i < count; ++i) {
        const size_t room = limit == kUnbounded ? kUnbounded : limit - used;
        const PackResult r = packPart(method, inputs[i].data, inputs[i].size, room, out[i], SharedLimit{shared, used});
        if (r != PackResult::Ok) return r;
        used += out[i].size;
    }
    return PackResult::Ok;
}

// Whole-content trials are skipped when the best delta is at most this fraction of the file.
constexpr size_t kWholeTrialRatio = 32;

// One method's packing of a block's inputs.
struct Trial {
    PackResult result = PackResult::OverLimit;
    size_t size = 0; // overhead included
    Part parts[3];
};

// Packs the inputs by every method, each within the room below `best`. The methods run on
// threads of their own (stored costs nothing and runs here); the caller then keeps, in method
// order, each one strictly smaller than the best so far, which is the choice a sequential trial
// with shrinking limits makes.
void runTrials(const std::vector<uint8_t>& methods, const Input* inputs, int count, size_t overhead, size_t best,
               Trial* trials)
{
    std::atomic<size_t> reached{best};
    auto run = [&](size_t t) {
        Trial& trial = trials[t];
        trial.result = packAll(methods[t], inputs, count, overhead, below(best), trial.parts, &reached);
        if (trial.result != PackResult::Ok) return;
        trial.size = overhead;
        for (int i = 0; i < count; ++i) trial.size += trial.parts[i].size;
        size_t now = reached.load();
        while (trial.size < now && !reached.compare_exchange_weak(now, trial.size)) {}
    };
    // Stored first: a compressed form no smaller than it can stop early.
    for (size_t t = 0; t < methods.size(); ++t) {
        if (methods[t] != diffengine::kMethodStored) continue;
        run(t);
        if (trials[t].result == PackResult::Ok && trials[t].size < best) best = trials[t].size;
    }
    std::vector<std::thread> threads;
    for (size_t t = 0; t < methods.size(); ++t) {
        if (methods[t] == diffengine::kMethodStored) continue;
        if (methods.size() == 1) {
            run(t);
            continue;
        }
        try {
            threads.emplace_back(run, t);
        } catch (const std::system_error&) {
            run(t); // no thread to be had: the trial runs here
        }
    }
    for (std::thread& th : threads) th.join();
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
        if (appliable) {
            Trial trials[3];
            runTrials(methods, inputs, 3, diffengine::kDiffDescriptionSize, best, trials);
            for (size_t t = 0; t < methods.size(); ++t) {
                if (trials[t].result == PackResult::Failed) {
                    error = L"out of memory while compressing";
                    return false;
                }
                if (trials[t].result != PackResult::Ok || trials[t].size >= best) continue;
                best = trials[t].size;
                block.type = diffengine::kBlockDelta;
                block.method = methods[t];
                block.partCount = 3;
                for (int i = 0; i < 3; ++i) block.parts[i] = std::move(trials[t].parts[i]);
                haveDelta = true;
            }
        }
        if (!haveDelta) block.delta = Delta{};
    }

    // Whole content replaces a delta only when strictly smaller. A delta already this small
    // leaves whole content no chance on real files (an unchanged file's delta is a few bytes),
    // and the trials would compress the whole file for nothing.
    const bool wholeHopeless = haveDelta && best <= newSize / kWholeTrialRatio;
    if (!wholeHopeless) {
        const Input whole = {newData, newSize};
        Trial trials[3];
        runTrials(methods, &whole, 1, 0, best, trials);
        for (size_t t = 0; t < methods.size(); ++t) {
            if (trials[t].result == PackResult::Failed) {
                error = L"out of memory while compressing";
                return false;
            }
            if (trials[t].result != PackResult::Ok || trials[t].size >= best) continue;
            best = trials[t].size;
            block.type = diffengine::kBlockWhole;
            block.method = methods[t];
            block.partCount = 1;
            block.parts[0] = std::move(trials[t].parts[0]);
        }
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
