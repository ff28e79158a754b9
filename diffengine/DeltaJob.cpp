#include "diffengine/DeltaJob.h"
#include "diffengine/BaseReader.h"
#include "diffengine/PartStream.h"
#include "diffengine/PatchApplier.h"
#include "diffengine/PatchFiles.h"
#include "diffengine/ResultOutput.h"
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace diffengine {

using bsdwrapper::kLogError;

namespace {
std::atomic<int> g_oldDataReadFaults{0};

constexpr uint64_t kLargestResult = 0x80000000u; // 2 GiB
constexpr uint64_t kWriterThreadFrom = 1u << 20; // results above 1 MiB

bool takeOldDataFault()
{
    int n = g_oldDataReadFaults.load();
    while (n > 0)
        if (g_oldDataReadFaults.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

DiffDescription descriptionOf(const DiffPackage& pkg, const BlockDescription& b)
{
    DiffDescription dd;
    std::memcpy(&dd, pkg.data() + b.dataOffset, sizeof(dd));
    return dd;
}

// dst[i] += src[i] modulo 256, eight bytes at a time: the low seven bits of each byte are added
// without carries leaving the byte, the top bits by exclusive or.
void addBytes(uint8_t* dst, const uint8_t* src, size_t n)
{
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, dst + i, 8);
        std::memcpy(&b, src + i, 8);
        const uint64_t sum = ((a & kLow) + (b & kLow)) ^ ((a ^ b) & ~kLow);
        std::memcpy(dst + i, &sum, 8);
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(dst[i] + src[i]);
}

// Output pieces for a result: one for a result up to 1 MiB, hashed and written on the job's thread
// (a writer thread costs more resident memory than it saves time there); for a large one enough
// to smooth the bursts of the build (it waits for decoded data now and then, and then fills pieces faster than they are
// hashed and written).
size_t outputPieces(uint64_t resultSize)
{
    if (resultSize <= kWriterThreadFrom) return 1;
    return resultSize >= (16u << 20) ? 8 : 3;
}

// The three parts of a delta as the package records them.
struct PartPlace {
    const uint8_t* src;
    uint32_t stored;
    uint64_t limit; // what the part may produce
    uint64_t room;  // what the applier allows it
};

void placesOf(const DiffPackage& pkg, const BlockDescription& b, PartPlace out[3])
{
    const DiffDescription dd = descriptionOf(pkg, b);
    const uint64_t size = b.resultSize;
    const bool stored = b.method == kMethodStored;
    out[0] = {pkg.data() + dd.controlOffset, dd.controlStored, stored ? dd.controlStored : dd.controlLength,
              size < 12 ? 12 : size};
    out[1] = {pkg.data() + dd.diffOffset, dd.diffStored, stored ? dd.diffStored : dd.diffLength, size};
    out[2] = {pkg.data() + dd.extraOffset, dd.extraStored, stored ? dd.extraStored : dd.extraLength, size};
}

// Builds the output of one delta; returns its code. Faults are found in the order in which a
// whole-part apply finds them: memory, the parts, the old data, the triples, the digest, the
// write. A fault met while the output is built waits until the rest of the diff and extra parts
// is decoded: a part that is corrupt further on is what a whole-part read would have met first.
class Reconstruction {
public:
    Reconstruction(DeltaJob& job, BaseReader& base)
        : job_(job), pkg_(*job.package), b_(*pkg_.block(job.index)), base_(base)
    {}

    int run();

private:
    int outOfMemory()
    {
        logMessage(kLogError, L"Malloc memory for block %d failed ,the malloc size is %u", static_cast<int>(job_.index),
                   b_.resultSize);
        return kPatchOutOfMemory;
    }
    int unreadableParts()
    {
        logMessage(kLogError, L"the diff parts of block %d can't be read,package name is %ls",
                   static_cast<int>(job_.index), pkg_.fileName().c_str());
        return kPatchDeltaUnreadable;
    }
    // The code of a fault met after the control part was read, once the parts are checked.
    int fault(int code);
    bool openData();
    bool openDiff()
    {
        return diff_.open(b_.method, places_[1].src, places_[1].stored, places_[1].limit, places_[1].room,
                          job_.diffWorkers);
    }
    bool identityShape(uint64_t triples) const;
    bool diffIsAllZero();
    int copyBase();
    // Control triple t (below the count the control part holds).
    ControlTriple triple(uint64_t t) const
    {
        ControlTriple c;
        std::memcpy(&c, control_.get() + t * sizeof(ControlTriple), sizeof(c));
        return c;
    }
    void planBaseUse(uint64_t triples);
    int build(uint64_t triples);
    bool addOld(uint8_t* dst, uint64_t oldPos, size_t n);
    bool flushIfFull();
    int finishOutput();

    DeltaJob& job_;
    const DiffPackage& pkg_;
    const BlockDescription& b_;
    BaseReader& base_;
    PartPlace places_[3];
    std::unique_ptr<uint8_t[]> control_;
    size_t controlLength_ = 0;
    PartStream diff_, extra_;
    ResultOutput out_;
    size_t fill_ = 0; // bytes in the current output piece
};

int Reconstruction::fault(int code)
{
    const bool diffSound = diff_.drain();
    const bool extraSound = extra_.drain();
    if (!diffSound || !extraSound) return unreadableParts();
    switch (code) {
    case kPatchOutOfMemory:
        logMessage(kLogError, L"Malloc memory for reading %ls failed", job_.target.c_str());
        break;
    case kPatchReadFailed:
        logMessage(kLogError, L"%ls can't be read", job_.target.c_str());
        break;
    case kPatchEmptyBaseFile:
        logMessage(kLogError, L"%ls is empty", job_.target.c_str());
        break;
    default:
        logMessage(kLogError, L"the diff data of block %d is invalid,package name is %ls", static_cast<int>(job_.index),
                   pkg_.fileName().c_str());
        break;
    }
    return code;
}

bool Reconstruction::openData()
{
    return openDiff() && extra_.open(b_.method, places_[2].src, places_[2].stored, places_[2].limit, places_[2].room);
}

int Reconstruction::run()
{
    placesOf(pkg_, b_, places_);
    const uint64_t size = b_.resultSize;
    // A file is at most what a whole-file apply could hold in this 32-bit process; a larger
    // result size fails as its buffers would.
    if (size >= kLargestResult) return outOfMemory();
    // The control part is read whole: it is small, and its triples are needed one after another.
    uint64_t controlRoom = places_[0].limit < places_[0].room ? places_[0].limit : places_[0].room;
    if (controlRoom > SIZE_MAX) return outOfMemory();
    control_.reset(new (std::nothrow) uint8_t[controlRoom ? static_cast<size_t>(controlRoom) : 1]);
    const size_t pieces = outputPieces(size);
    if (!control_) return outOfMemory();
    {
        PartStream control;
        if (!control.open(b_.method, places_[0].src, places_[0].stored, places_[0].limit, places_[0].room))
            return unreadableParts();
        controlLength_ = control.read(control_.get(), static_cast<size_t>(controlRoom));
        if (!control.drain()) return unreadableParts();
    }
    if (!openData()) return unreadableParts();

    if (takeOldDataFault()) return fault(kPatchOutOfMemory);
    if (base_.size() == 0) return fault(kPatchEmptyBaseFile);

    const uint64_t triples = controlLength_ / sizeof(ControlTriple);
    // The identity delta (the output is the base as it was read and hashed) needs no digest of
    // its own, once its diff bytes are seen to be all zero.
    // The check reads the diff part: it starts again for the build.
    const bool shape = identityShape(triples);
    job_.identity = shape && diffIsAllZero();
    if (shape && !job_.identity && !openDiff()) return unreadableParts();

    HANDLE file = job_.output ? job_.output.release() : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD attributes = job_.outputAttributes ? job_.outputAttributes : resultAttributes(job_.basePath);
        file = createResultFile(job_.outputPath, attributes, job_.outputError);
    }
    if (job_.identity && job_.hashBase && job_.hashOnThread) base_.hashOnThread();
    // The identity's output is written straight from the base file's cache.
    if (!out_.start(file, kPatchOpenForWriteFailed, !job_.identity, job_.identity ? 0 : pieces)) return outOfMemory();

    const int rc = job_.identity ? copyBase() : build(triples);
    if (rc != kPatchOk) return rc;
    return finishOutput();
}

bool Reconstruction::identityShape(uint64_t triples) const
{
    if (triples != 1 || !job_.hashBase || b_.resultSize == 0 || base_.size() != b_.resultSize) return false;
    if (std::memcmp(b_.baseSha1, b_.resultSha1, kSha1Size) != 0) return false;
    const ControlTriple c = triple(0);
    return c.x == b_.resultSize && c.y == 0;
}

bool Reconstruction::diffIsAllZero()
{
    std::vector<uint8_t> scratch(64 * 1024);
    uint64_t left = b_.resultSize;
    while (left > 0) {
        const size_t want = left < scratch.size() ? static_cast<size_t>(left) : scratch.size();
        const size_t got = diff_.read(scratch.data(), want);
        if (got != want) return false;
        for (size_t i = 0; i < got; ++i)
            if (scratch[i]) return false;
        left -= got;
    }
    // The parts must be sound as a whole, as for any delta.
    return diff_.drain() && extra_.drain();
}

int Reconstruction::copyBase()
{
    uint64_t pos = 0;
    while (pos < b_.resultSize) {
        size_t avail = 0;
        const uint8_t* p = base_.at(pos, avail);
        if (!p) return fault(kPatchReadFailed);
        out_.put(p, avail);
        pos += avail;
    }
    return kPatchOk;
}

bool Reconstruction::addOld(uint8_t* dst, uint64_t oldPos, size_t n)
{
    while (n > 0) {
        size_t avail = 0;
        const uint8_t* src = base_.at(oldPos, avail);
        if (!src) return false;
        const size_t k = avail < n ? avail : n;
        addBytes(dst, src, k);
        dst += k;
        oldPos += k;
        n -= k;
    }
    return true;
}

bool Reconstruction::flushIfFull()
{
    if (fill_ < ResultOutput::kPiece) return false;
    out_.submit(fill_);
    fill_ = 0;
    return true;
}

void Reconstruction::planBaseUse(uint64_t triples)
{
    // The ranges of the base file that the triples will add to, up to the first that is out of
    // bounds (the build stops there).
    const uint64_t size = b_.resultSize;
    uint64_t out = 0;
    uint32_t oldPos = 0;
    for (uint64_t t = 0; t < triples; ++t) {
        const ControlTriple c = triple(t);
        if (out + c.x > size || (c.x > 0 && uint64_t(oldPos) + c.x > base_.size())) return;
        base_.plan(oldPos, c.x);
        out += c.x;
        oldPos += c.x;
        if (out + c.y > size) return;
        out += c.y;
        oldPos += c.z;
    }
}

int Reconstruction::build(uint64_t triples)
{
    planBaseUse(triples);
    // A delta whose copies jump back and forth needs more room to read its base once. When it
    // reaches back over most of its base it first takes the digest thread's memory for the cache
    // (the digest is then taken on the way, which costs less than reading the base again); then
    // it asks for the rest.
    bool threadForDigest = job_.hashBase && job_.hashOnThread;
    if (job_.moreCache) {
        const uint64_t want = base_.roomToReadOnce();
        const bool reachesBack = want >= base_.size() / 2;
        uint64_t room = job_.cacheBytes;
        if (want > room && threadForDigest && reachesBack) {
            threadForDigest = false;
            room += job_.hashThreadBytes;
        }
        if (want > room) room += job_.moreCache(want - room, reachesBack);
        if (room != job_.cacheBytes) base_.setCacheBytes(room);
    }
    if (threadForDigest) base_.hashOnThread();
    // The base's digest is begun before the output's, so that it is this job's first digest.
    if (base_.size() > 0) {
        size_t ignored = 0;
        base_.at(0, ignored);
    }
    // Every length and position is checked in 64 bits, so no sum of package values can wrap.
    const uint64_t size = b_.resultSize;
    uint64_t out = 0;
    uint32_t oldPos = 0;
    for (uint64_t t = 0; t < triples; ++t) {
        const ControlTriple c = triple(t);
        if (out + c.x > size) return fault(kPatchCorruptData);
        if (c.x > 0 && uint64_t(oldPos) + c.x > base_.size()) return fault(kPatchResultMismatch);
        uint64_t done = 0;
        while (done < c.x) {
            flushIfFull();
            size_t n = ResultOutput::kPiece - fill_;
            if (n > c.x - done) n = static_cast<size_t>(c.x - done);
            uint8_t* dst = out_.piece() + fill_;
            // The diff bytes must have been unpacked, not merely be announced.
            if (diff_.read(dst, n) != n) return fault(kPatchCorruptData);
            if (!addOld(dst, uint64_t(oldPos) + done, n)) return fault(kPatchReadFailed);
            fill_ += n;
            done += n;
        }
        base_.done(oldPos, c.x);
        out += c.x;
        oldPos += c.x;
        if (out + c.y > size) return fault(kPatchCorruptData);
        done = 0;
        while (done < c.y) {
            flushIfFull();
            size_t n = ResultOutput::kPiece - fill_;
            if (n > c.y - done) n = static_cast<size_t>(c.y - done);
            if (extra_.read(out_.piece() + fill_, n) != n) return fault(kPatchCorruptData);
            fill_ += n;
            done += n;
        }
        out += c.y;
        oldPos += c.z; // two's complement: a negative z moves back
    }
    if (out != size) return fault(kPatchCorruptData);
    if (!diff_.drain() || !extra_.drain()) return unreadableParts();
    return kPatchOk;
}

int Reconstruction::finishOutput()
{
    if (fill_ > 0) out_.submit(fill_);
    fill_ = 0;
    int writeCode = 0;
    out_.finish(writeCode);
    if (!job_.identity) {
        Sha1Digest actual;
        if (!out_.digest(actual)) return kPatchDigestFailed;
        if (std::memcmp(actual.data(), b_.resultSha1, kSha1Size) != 0) {
            logMessage(kLogError, L"%ls Verify Failed,Expected SHA1 is %ls,Real SHA1 is %ls", job_.target.c_str(),
                       digestHex(b_.resultSha1).c_str(), digestHex(actual).c_str());
            return kPatchResultMismatch;
        }
    }
    return writeCode;
}

} // namespace

uint64_t deltaWorkMemory(const DiffPackage& pkg, uint32_t index, unsigned diffWorkers)
{
    const BlockDescription* b = pkg.block(index);
    if (!b || !isDeltaBlock(b->type)) return 0;
    PartPlace places[3];
    placesOf(pkg, *b, places);
    uint64_t control = places[0].limit < places[0].room ? places[0].limit : places[0].room;
    const uint64_t pieces = outputPieces(b->resultSize);
    uint64_t outputBytes = b->resultSize < ResultOutput::kPiece ? b->resultSize : ResultOutput::kPiece;
    return control + pieces * outputBytes +
           PartStream::decoderMemory(b->method, places[1].src, places[1].stored, places[1].limit, diffWorkers) +
           PartStream::decoderMemory(b->method, places[2].src, places[2].stored, places[2].limit) + 128 * 1024;
}

unsigned deltaDiffWorkers(const DiffPackage& pkg, uint32_t index, uint64_t room, unsigned most)
{
    const BlockDescription* b = pkg.block(index);
    if (!b || !isDeltaBlock(b->type)) return 1;
    PartPlace places[3];
    placesOf(pkg, *b, places);
    if (!PartStream::canDecodeInParallel(b->method, places[1].stored)) return 1;
    // A thread is worth its start for about 2 MiB of output.
    const uint64_t byOutput = places[1].limit / (2u << 20);
    unsigned workers = byOutput < most ? static_cast<unsigned>(byOutput) : most;
    while (workers > 1 && deltaWorkMemory(pkg, index, workers) > room) --workers;
    return workers < 1 ? 1 : workers;
}

namespace {
void runDeltaJobImpl(DeltaJob& job)
{
    BaseReader base;
    DWORD error = 0;
    const HANDLE given = job.baseFile ? job.baseFile.release() : INVALID_HANDLE_VALUE;
    job.baseOpened = given != INVALID_HANDLE_VALUE ? base.adopt(given, job.hashBase, error)
                                                   : base.open(job.basePath, job.hashBase, error);
    job.baseError = error;
    if (!job.baseOpened) {
        job.output.reset();
        return;
    }
    // The digest's thread, when planned, starts once the job knows whether its memory is better
    // spent on the cache.
    base.setCacheBytes(job.cacheBytes);
    {
        LogRedirect redirect(job.applyLog);
        try {
            Reconstruction r(job, base);
            job.code = r.run();
        } catch (const std::bad_alloc&) {
            logMessage(kLogError, L"Malloc memory for block %d failed ,the malloc size is %u",
                       static_cast<int>(job.index), job.package->block(job.index)->resultSize);
            job.code = kPatchOutOfMemory;
        }
    }
    job.output.reset();
    if (job.hashBase) {
        base.readRest();
        LogRedirect redirect(job.baseLog);
        job.baseRead = base.finishDigest(job.baseDigest, job.digestOk);
    }
    job.baseBytesRead = base.bytesRead();
}
} // namespace

void runDelta(DeltaJob& job)
{
    try {
        runDeltaJobImpl(job);
    } catch (...) {
        // Memory for the cache's index or a thread ran out: the job ends as out of memory.
        job.code = kPatchOutOfMemory;
        job.output.reset();
        job.baseFile.reset();
    }
}

namespace testhooks {
void failOldDataReads(int count)
{
    g_oldDataReadFaults = count;
}
} // namespace testhooks

} // namespace diffengine
