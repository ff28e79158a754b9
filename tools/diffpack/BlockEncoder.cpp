#include "tools/diffpack/BlockEncoder.h"

#include "tools/diffpack/Compressor.h"

#include <atomic>
#include <cstring>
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
PackResult packPart(uint8_t method, const uint8_t* data, size_t size, const PackHints& hints, size_t limit, Part& part)
{
    part = Part{};
    part.unpacked = size;
    if (method == diffengine::kMethodStored) {
        if (size > limit) return PackResult::OverLimit;
        part.data = data;
        part.size = size;
        return PackResult::Ok;
    }
    const PackResult r = packData(method, data, size, limit, part.owned, SharedLimit{}, hints);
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
    PackContent content;
};

// Parts from this size on are packed by LZMA on threads of their own, one a part: LZMA packs one
// stream on one core, and the parts of a delta are streams of their own.
constexpr size_t kLzmaApart = 256 * 1024;

// LZMA packs the parts at once, each within what the limit leaves beside the overhead; the sum is
// checked at the end. Each part's early stop thus sees the whole limit instead of what the parts
// before it left: the same choice, except that a trial whose projection the parts before would
// have pushed over the limit runs to its end and is kept when it turns out smaller.
PackResult packAllLzmaAtOnce(const Input* inputs, int count, size_t overhead, size_t limit, Part* out,
                             PackProfile* profiles, const LateLimit* late)
{
    PackResult results[3] = {PackResult::Ok, PackResult::Ok, PackResult::Ok};
    const size_t room = late || limit == kUnbounded ? kUnbounded : limit - overhead;
    auto pack = [&](int i) {
        PackHints hints;
        hints.content = inputs[i].content;
        if (late) {
            hints.late = late;
            hints.latePart = i;
            hints.lateUsed = overhead;
        } else {
            hints.reference = &profiles[i];
        }
        results[i] = packPart(diffengine::kMethodLzma, inputs[i].data, inputs[i].size, hints, room, out[i]);
    };
    std::thread threads[3];
    for (int i = 1; i < count; ++i) {
        if (inputs[i].size < kLzmaApart) continue;
        try {
            threads[i] = std::thread(pack, i);
        } catch (const std::system_error&) {}
    }
    for (int i = 0; i < count; ++i)
        if (!threads[i].joinable()) pack(i);
    for (int i = 0; i < count; ++i)
        if (threads[i].joinable()) threads[i].join();
    if (late) {
        late->wait();
        limit = late->limit();
    }
    size_t used = overhead;
    for (int i = 0; i < count; ++i) {
        if (results[i] == PackResult::Failed) return PackResult::Failed;
    }
    for (int i = 0; i < count; ++i) {
        if (results[i] != PackResult::Ok) return results[i];
        used += out[i].size;
        if (limit != kUnbounded && used > limit) return PackResult::OverLimit;
    }
    return PackResult::Ok;
}

// Packs every input by `method` within `limit` bytes in all (overhead included). Ok only when
// all parts fit.
// bzip2 records its progress over each input in `profiles`, which LZMA then uses to stop early.
// LZMA given `late` takes its limit and profiles from there instead, once they are known, with
// the same result.
PackResult packAll(uint8_t method, const Input* inputs, int count, size_t overhead, size_t limit, Part* out,
                   PackProfile* profiles, const LateLimit* late = nullptr)
{
    if (!late && limit != kUnbounded && limit < overhead) return PackResult::OverLimit;
    if (method == diffengine::kMethodLzma && count > 1) {
        int large = 0;
        for (int i = 0; i < count; ++i) large += inputs[i].size >= kLzmaApart;
        if (large > 1) return packAllLzmaAtOnce(inputs, count, overhead, limit, out, profiles, late);
    }
    size_t used = overhead;
    for (int i = 0; i < count; ++i) {
        const size_t room = late || limit == kUnbounded ? kUnbounded : limit - used;
        PackHints hints;
        hints.content = inputs[i].content;
        if (method == diffengine::kMethodBzip2) hints.record = &profiles[i];
        if (method == diffengine::kMethodLzma && !late) hints.reference = &profiles[i];
        if (late) {
            hints.late = late;
            hints.latePart = i;
            hints.lateUsed = used;
        }
        const PackResult r = packPart(method, inputs[i].data, inputs[i].size, hints, room, out[i]);
        if (r != PackResult::Ok) return r;
        used += out[i].size;
    }
    return PackResult::Ok;
}

// The delta of an unchanged file of `size` bytes: one triple of zero difference bytes, the same
// as buildDelta finds without comparing the files again.
bool unchangedDelta(size_t size, Delta& delta)
{
    try {
        delta.control.assign(12, 0);
        for (int k = 0; k < 4; ++k) delta.control[k] = static_cast<uint8_t>(size >> (8 * k));
        delta.diff.assign(size, 0);
        delta.extra.clear();
        return true;
    } catch (const std::bad_alloc&) {
        delta = Delta{};
        return false;
    }
}

// Old files of at least this size have their digest taken on a thread of its own.
constexpr size_t kDigestApart = 1u << 20;
// Whole-content trials are skipped when the best delta is at most this fraction of the file.
constexpr size_t kWholeTrialRatio = 32;
// LZMA unpacks several times faster than bzip2, so it is kept when it is larger than bzip2's
// form by at most this fraction.
constexpr size_t kLzmaAllowance = 200;

// One method's packing of a block's inputs.
struct Trial {
    PackResult result = PackResult::OverLimit;
    size_t size = 0; // overhead included
    Part parts[3];
};

// The best form so far: its size and method (none before the first).
struct Best {
    size_t size = kUnbounded;
    int method = -1;
};

// The limit of a trial by `method` against the best so far: strictly smaller, LZMA also within its
// allowance over bzip2.
size_t trialLimit(uint8_t method, const Best& best)
{
    if (method == diffengine::kMethodLzma && best.method == diffengine::kMethodBzip2)
        return best.size + best.size / kLzmaAllowance;
    return below(best.size);
}

// Packs the inputs by every method in order, each within the room below the best so far; a
// method is kept when strictly smaller (LZMA also when within its allowance over bzip2). The
// methods run one after the other, so that each later one knows the size to beat and a losing
// trial stops early; bzip2 packs its blocks on threads of its own. Returns the index of the
// trial kept, or -1; `best` is updated. Failed when a compressor failed.
int runTrials(const std::vector<uint8_t>& methods, const Input* inputs, int count, size_t overhead, Best& best,
              Trial* trials, bool& failed, bool dropLosers = true)
{
    int kept = -1;
    PackProfile profiles[3];
    for (size_t t = 0; t < methods.size(); ++t) {
        const size_t limit = trialLimit(methods[t], best);
        Trial& trial = trials[t];
        trial.result = packAll(methods[t], inputs, count, overhead, limit, trial.parts, profiles);
        if (trial.result == PackResult::Failed) {
            failed = true;
            return -1;
        }
        if (trial.result != PackResult::Ok) continue;
        trial.size = overhead;
        for (int i = 0; i < count; ++i) trial.size += trial.parts[i].size;
        if (trial.size > limit) continue;
        best.size = trial.size;
        best.method = methods[t];
        if (kept >= 0 && dropLosers)
            for (int i = 0; i < count; ++i) trials[kept].parts[i] = Part{};
        kept = static_cast<int>(t);
    }
    return kept;
}

// The whole-content trials, run beside a delta's last (LZMA) trial from the best delta before it.
// Their results are kept, losers too, so that the choice can be made again once the delta's
// best is final.
struct WholeTrials {
    Trial trials[3];
    bool ran = false;
    bool failed = false;
};

// The whole-content trial the sequential order would keep against a delta of `deltaBest`: the
// same rule as runTrials, on the sizes found. Those were packed within looser limits (the best
// delta before its LZMA trial), so each one that fits the tighter limit was packed to its end.
int chooseWhole(const std::vector<uint8_t>& methods, const WholeTrials& whole, size_t deltaBest, Best& wholeBest)
{
    wholeBest = Best{deltaBest, -1};
    int kept = -1;
    for (size_t t = 0; t < methods.size(); ++t) {
        const Trial& trial = whole.trials[t];
        if (trial.result != PackResult::Ok) continue;
        size_t limit = below(wholeBest.size);
        if (methods[t] == diffengine::kMethodLzma && wholeBest.method == diffengine::kMethodBzip2)
            limit = wholeBest.size + wholeBest.size / kLzmaAllowance;
        if (trial.size > limit) continue;
        wholeBest.size = trial.size;
        wholeBest.method = methods[t];
        kept = static_cast<int>(t);
    }
    return kept;
}

// A file from this size on has its whole-content trials beside its delta's LZMA trial: each takes
// a tenth of a second or more on a file of megabytes, and both are one core's work. Up to the
// second size only: there the trials run from the looser limit for seconds and are waited for,
// where the delta's LZMA form often turns out small enough that they would not have run at all
// (a 54 MB executable's make took twice as long).
constexpr size_t kWholeBesideFrom = 1u << 20;
constexpr size_t kWholeBesideUpTo = 16u << 20;

// A delta's LZMA trial run on a thread of its own from the start, beside the trials whose result
// gives its limit: the limit comes late (LateLimit), and the trial stops where it would have
// stopped with it known from the start, so the result is that of running it after them. Its
// parts' own early stop has no reference from them, as when it runs after them by runTrials.
class LzmaBeside {
public:
    LzmaBeside(const Input* inputs, Trial& trial) : inputs_(inputs), trial_(trial) {}
    ~LzmaBeside()
    {
        // Whatever happened before, the thread ends: with no limit given it stops at its next step.
        if (!late_.known()) late_.publish(0, none_);
        if (thread_.joinable()) thread_.join();
    }
    LzmaBeside(const LzmaBeside&) = delete;
    LzmaBeside& operator=(const LzmaBeside&) = delete;

    // Starts the trial; without a thread nothing runs, and running() says so.
    void start()
    {
        try {
            thread_ = std::thread([this] {
                trial_.result = packAll(diffengine::kMethodLzma, inputs_, 3, diffengine::kDiffDescriptionSize,
                                        kUnbounded, trial_.parts, nullptr, &late_);
            });
        } catch (const std::system_error&) {}
    }
    bool running() const { return thread_.joinable(); }
    void publish(size_t limit) { late_.publish(limit, none_); }
    // Waits for the trial and keeps it as runTrials keeps a trial within `limit`: 0, or -1 (also
    // when it failed, with `failed` set).
    int finish(size_t limit, Best& best, bool& failed)
    {
        thread_.join();
        if (trial_.result == PackResult::Failed) {
            failed = true;
            return -1;
        }
        if (trial_.result != PackResult::Ok) return -1;
        trial_.size = diffengine::kDiffDescriptionSize;
        for (int i = 0; i < 3; ++i) trial_.size += trial_.parts[i].size;
        if (trial_.size > limit) return -1;
        best.size = trial_.size;
        best.method = diffengine::kMethodLzma;
        return 0;
    }

private:
    const Input* inputs_;
    Trial& trial_;
    LateLimit late_;
    PackProfile none_[3];
    std::thread thread_;
};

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
    const bool haveOld = oldData && oldSize > 0;
    const bool unchanged = haveOld && oldSize == newSize && std::memcmp(oldData, newData, newSize) == 0;

    // The digests are taken on threads of their own while the delta is built: both on one, or
    // for large files one each, since they then take about as long as the delta of a nearly
    // unchanged file.
    bool newDigestOk = false, oldDigestOk = !haveOld;
    auto newDigest = [&] { newDigestOk = diffengine::sha1(newData, newSize, block.resultSha1); };
    auto oldDigest = [&] {
        if (unchanged) {
            block.baseSha1 = block.resultSha1;
            oldDigestOk = newDigestOk;
        } else if (haveOld) {
            oldDigestOk = diffengine::sha1(oldData, oldSize, block.baseSha1);
        }
    };
    auto digests = [&] {
        newDigest();
        oldDigest();
    };
    std::thread digestThread, oldDigestThread;
    if (haveOld && !unchanged && newSize > 0) {
        try {
            if (oldSize >= kDigestApart) oldDigestThread = std::thread(oldDigest);
        } catch (const std::system_error&) {}
        try {
            digestThread = oldDigestThread.joinable() ? std::thread(newDigest) : std::thread(digests);
        } catch (const std::system_error&) {}
    }
    // What no thread took is done here, before the delta.
    if (!digestThread.joinable()) {
        newDigest();
        if (!oldDigestThread.joinable()) oldDigest();
    }
    bool deltaOk = true;
    if (unchanged && newSize > 0)
        deltaOk = unchangedDelta(newSize, block.delta);
    else if (haveOld && newSize > 0)
        deltaOk = buildDelta(oldData, oldSize, newData, newSize, block.delta, progress);
    if (digestThread.joinable()) digestThread.join();
    if (oldDigestThread.joinable()) oldDigestThread.join();

    if (!newDigestOk) {
        error = L"the SHA-1 digest of the new file cannot be computed";
        return false;
    }
    if (newSize == 0) {
        block.baseSha1 = {};
        block.delta = Delta{};
        block.partCount = 1;
        block.parts[0] = Part{};
        return true;
    }
    if (!oldDigestOk) {
        error = L"the SHA-1 digest of the old file cannot be computed";
        return false;
    }
    if (!deltaOk) {
        error = L"out of memory while building the delta";
        return false;
    }

    const std::vector<uint8_t> methods = methodsFor(choice);
    WholeTrials whole;
    Best best;
    bool haveDelta = false, failed = false;

    if (haveOld) {
        // Many short triples can need more control bytes than the applier makes room for; such a
        // file gets whole content instead.
        const bool appliable = block.delta.control.size() <= controlRoom(newSize) &&
                               block.delta.diff.size() <= newSize && block.delta.extra.size() <= newSize;
        const Input inputs[3] = {{block.delta.control.data(), block.delta.control.size(), PackContent::Control},
                                 {block.delta.diff.data(), block.delta.diff.size(), PackContent::Difference},
                                 {block.delta.extra.data(), block.delta.extra.size(), PackContent::Plain}};
        if (appliable) {
            Trial trials[3];
            // LZMA, the last and slowest trial, runs beside the whole-content trials (which it
            // would otherwise wait for) when the file is large and whole content still has a
            // chance against the best delta so far.
            std::vector<uint8_t> first = methods, last;
            if (methods.size() > 1 && methods.back() == diffengine::kMethodLzma && newSize >= kWholeBesideFrom &&
                newSize <= kWholeBesideUpTo) {
                last.push_back(methods.back());
                first.pop_back();
            }
            // That LZMA trial starts at once, beside the others: its limit, which they give, reaches it
            // late, with the same result (it takes no reference from them, as a trial of its own).
            LzmaBeside beside(inputs, trials[first.size()]);
            if (!last.empty()) beside.start();
            int kept = runTrials(first, inputs, 3, diffengine::kDiffDescriptionSize, best, trials, failed);
            const size_t lzmaLimit = failed ? 0 : trialLimit(diffengine::kMethodLzma, best);
            beside.publish(lzmaLimit);
            std::thread wholeThread;
            if (!failed && !last.empty() && !(kept >= 0 && best.size <= newSize / kWholeTrialRatio)) {
                const size_t deltaSoFar = best.size;
                try {
                    wholeThread = std::thread([&whole, &methods, newData, newSize, deltaSoFar] {
                        const Input in = {newData, newSize, PackContent::Plain};
                        Best b{deltaSoFar, -1};
                        runTrials(methods, &in, 1, 0, b, whole.trials, whole.failed, false);
                        whole.ran = true;
                    });
                } catch (const std::system_error&) {}
            }
            if (!failed && !last.empty()) {
                const int lastKept = beside.running() ? beside.finish(lzmaLimit, best, failed)
                                                      : runTrials(last, inputs, 3, diffengine::kDiffDescriptionSize,
                                                                  best, trials + first.size(), failed);
                if (lastKept >= 0) {
                    if (kept >= 0)
                        for (int i = 0; i < 3; ++i) trials[kept].parts[i] = Part{};
                    kept = static_cast<int>(first.size()) + lastKept;
                }
            }
            if (wholeThread.joinable()) wholeThread.join();
            if (failed || whole.failed) {
                error = L"out of memory while compressing";
                return false;
            }
            if (kept >= 0) {
                block.type = diffengine::kBlockDelta;
                block.method = methods[static_cast<size_t>(kept)];
                block.partCount = 3;
                for (int i = 0; i < 3; ++i) block.parts[i] = std::move(trials[kept].parts[i]);
                haveDelta = true;
            }
        }
        if (!haveDelta) block.delta = Delta{};
    }

    // Whole content replaces a delta only when strictly smaller. A delta already this small
    // leaves whole content no chance on real files, and the trials would compress the whole
    // file for nothing. An unchanged file gets no other shortcut: its delta is the format's
    // overhead (some 70 bytes), which a repetitive file of a kilobyte or so packs below.
    const bool wholeHopeless = haveDelta && best.size <= newSize / kWholeTrialRatio;
    if (!wholeHopeless && whole.ran) {
        Best wholeBest;
        const int kept = chooseWhole(methods, whole, best.size, wholeBest);
        if (kept >= 0) {
            best = wholeBest;
            block.type = diffengine::kBlockWhole;
            block.method = methods[static_cast<size_t>(kept)];
            block.partCount = 1;
            block.parts[0] = std::move(whole.trials[kept].parts[0]);
        }
    } else if (!wholeHopeless) {
        const Input whole = {newData, newSize, PackContent::Plain};
        Trial trials[3];
        Best wholeBest{best.size, -1}; // no allowance against a delta
        const int kept = runTrials(methods, &whole, 1, 0, wholeBest, trials, failed);
        if (failed) {
            error = L"out of memory while compressing";
            return false;
        }
        if (kept >= 0) {
            best = wholeBest;
            block.type = diffengine::kBlockWhole;
            block.method = methods[static_cast<size_t>(kept)];
            block.partCount = 1;
            block.parts[0] = std::move(trials[kept].parts[0]);
        }
    }
    if (block.type == diffengine::kBlockWhole) {
        block.baseSha1 = {};
        block.delta = Delta{};
        for (int i = 1; i < 3; ++i) block.parts[i] = Part{};
    }
    block.packedSize = best.size;
    return true;
}

} // namespace diffpack
