#include "tools/diffpack/ParallelEncoder.h"

#include "tools/diffpack/CodecMemory.h"
#include "tools/diffpack/Compressor.h"
#include "tools/diffpack/CoreCount.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace diffpack {
uint64_t ParallelEncoder::estimateMemory(const FileJob& job)
{
    const uint64_t n = job.newSize;
    if (n == 0) return 0;
    // The new file's view, its packed forms (the best so far and the one being tried), and the
    // compressor of the trial running: LZMA, or bzip2 packing its blocks on up to eight threads
    // of about 8 MiB each (the trials run one after the other).
    const uint64_t lzma = lzmaEncoderMemory(static_cast<size_t>(std::min<uint64_t>(n, SIZE_MAX)));
    const uint64_t bzip2 = std::min<uint64_t>(8, n / 700000 + 1) * (8u << 20);
    // A delta's large parts are packed by LZMA at once, so count its encoder twice.
    uint64_t cost = 3 * n + std::max(2 * lzma, bzip2) + (1u << 20);
    // A delta adds the old file's view, its suffix array (4 bytes a byte) and the unpacked parts.
    if (!job.oldPath.empty() && job.oldSize > 0) cost += 5 * job.oldSize + n;
    // Beside a delta's LZMA trial, the whole-content trials run with their packed forms kept.
    if (!job.oldPath.empty() && job.oldSize > 0) cost += n;
    // A trial against another old file holds that file and a second block beside the first.
    if (!job.otherPath.empty() && job.otherSize > 0) cost += 5 * job.otherSize + 2 * n;
    return cost;
}

ParallelEncoder::ParallelEncoder(std::vector<FileJob> jobs, MethodChoice method, unsigned workers,
                                 uint64_t memoryBudget)
    : jobs_(std::move(jobs)), results_(jobs_.size()), costs_(jobs_.size()), done_(jobs_.size(), false), method_(method),
      budget_(memoryBudget)
{
    for (size_t i = 0; i < jobs_.size(); ++i) costs_[i] = estimateMemory(jobs_[i]);
    if (workers == 0) workers = std::min(8u, coreCount());
    workers = static_cast<unsigned>(std::min<size_t>(workers, std::max<size_t>(1, jobs_.size())));
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { workerLoop(); });
}

ParallelEncoder::~ParallelEncoder()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ParallelEncoder::workerLoop()
{
    // The compressors' work memory is kept from one file to the next.
    CodecMemory memory;
    CodecMemory::Use use(memory);
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stopping_ || nextJob_ >= jobs_.size()) return;
            index = nextJob_++;
            // Admission in job order: the writer waits for the lowest unwritten job, which is
            // therefore always admitted before anything that could fill the budget after it.
            changed_.wait(lock, [&] {
                return stopping_ || (nextGrant_ == index && (inFlight_ == 0 || inFlight_ + costs_[index] <= budget_));
            });
            if (stopping_) return;
            inFlight_ += costs_[index];
            ++nextGrant_;
        }
        changed_.notify_all();
        const uint64_t held = runJob(index);
        {
            // A finished job holds only its views and packed data until it is written; the rest
            // of its estimate (the compressors, the suffix array) is free for the next jobs.
            std::lock_guard<std::mutex> lock(mutex_);
            if (held < costs_[index]) {
                inFlight_ -= costs_[index] - held;
                costs_[index] = held;
            }
            done_[index] = true;
        }
        changed_.notify_all();
    }
}

uint64_t ParallelEncoder::runJob(size_t index)
{
    const FileJob& job = jobs_[index];
    auto result = std::make_unique<EncodedFile>();
    uint64_t credited = 0;
    auto credit = [&](uint64_t upTo) {
        if (upTo > credited) {
            progress_ += upTo - credited;
            credited = upTo;
        }
    };
    bool ok = result->newContent.load(job.newPath, job.newSize, result->error);
    const size_t newSize = result->newContent.size();
    if (ok && !job.oldPath.empty() && job.oldSize > 0 && newSize > 0)
        ok = result->oldContent.load(job.oldPath, job.oldSize, result->error);
    // A delta against another old file is made on a thread of its own beside the own path's.
    FileContent other;
    EncodedBlock otherBlock;
    bool otherOk = false;
    std::wstring otherError;
    std::thread otherThread;
    auto encodeOther = [&] {
        otherOk = other.load(job.otherPath, job.otherSize, otherError) &&
                  encodeFileBlock(other.data(), other.size(), result->newContent.data(), newSize, method_, otherBlock,
                                  otherError);
    };
    const bool tryOther = ok && !job.otherPath.empty() && job.otherSize > 0 && newSize > 0;
    if (tryOther) {
        try {
            otherThread = std::thread(encodeOther);
        } catch (const std::system_error&) {}
    }
    if (ok) {
        // The match search is about half of a file's work.
        auto scanned = [&](size_t n) { credit(std::min<uint64_t>(n / 2, newSize)); };
        ok = encodeFileBlock(result->oldContent.data(), result->oldContent.size(), result->newContent.data(), newSize,
                             method_, result->block, result->error, scanned);
    }
    if (otherThread.joinable())
        otherThread.join();
    else if (tryOther)
        encodeOther();
    // The other old file is kept only for a strictly smaller package.
    if (tryOther && ok) {
        if (!otherOk) {
            ok = false;
            result->error = otherError;
        } else if (otherBlock.type == diffengine::kBlockDelta &&
                   otherBlock.packedSize + job.otherExtra < result->block.packedSize) {
            result->block = std::move(otherBlock);
            result->oldContent = std::move(other);
            result->fromOther = true;
        }
    }
    credit(std::max<uint64_t>(job.newSize, newSize));
    result->ok = ok;
    const EncodedBlock& b = result->block;
    const uint64_t held = uint64_t(result->newContent.size()) + result->oldContent.size() + b.packedSize +
                          b.delta.control.size() + b.delta.diff.size() + b.delta.extra.size();
    std::lock_guard<std::mutex> lock(mutex_);
    results_[index] = std::move(result);
    return held;
}

EncodedFile* ParallelEncoder::wait(size_t index, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done_[index]; })) return nullptr;
    return results_[index].get();
}

void ParallelEncoder::release(size_t index)
{
    std::unique_ptr<EncodedFile> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone = std::move(results_[index]);
        inFlight_ -= costs_[index];
    }
    gone.reset(); // unmaps and frees outside the lock
    changed_.notify_all();
}

} // namespace diffpack
