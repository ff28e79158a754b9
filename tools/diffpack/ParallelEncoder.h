// Encodes the file blocks of a package on a few worker threads while the writer takes the
// results in the order of the jobs. Work is admitted in that same order and only while the estimated
// memory of everything not yet written stays within a budget (a job larger than the budget runs
// alone), so that the 32-bit writer never holds more than a bounded amount and the writer
// waiting for the next block can always be served.
#pragma once
#include "tools/diffpack/BlockEncoder.h"
#include "tools/diffpack/FileContent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace diffpack {

struct FileJob {
    std::wstring relativePath;
    std::wstring newPath; // Win32 path of the new file
    std::wstring oldPath; // Win32 path of the old file of the same path, empty when none
    uint64_t newSize = 0; // as listed
    uint64_t oldSize = 0;
    // Another old file that may hold more of the new file: tried too, the smaller delta kept.
    std::wstring otherPath;
    std::wstring otherSource; // its path relative to the old folder
    uint64_t otherSize = 0;
    size_t otherExtra = 0; // what a block against it costs beyond one against the own path's
};

// A finished job: the block and the files its stored parts point into.
struct EncodedFile {
    FileContent oldContent;
    FileContent newContent;
    EncodedBlock block;
    bool ok = false;
    bool fromOther = false; // the delta is against the job's other old file
    std::wstring error;
};

class ParallelEncoder {
public:
    // workers 0: as many as the machine has cores, at most 8.
    ParallelEncoder(std::vector<FileJob> jobs, MethodChoice method, unsigned workers, uint64_t memoryBudget);
    ~ParallelEncoder(); // stops the workers and waits for them
    ParallelEncoder(const ParallelEncoder&) = delete;
    ParallelEncoder& operator=(const ParallelEncoder&) = delete;

    // Job `index` once done, or null when `timeoutMs` passed first. Indexes must be asked for in
    // order; the result stays valid until release(index).
    EncodedFile* wait(size_t index, unsigned timeoutMs);
    void release(size_t index);
    // Bytes of the new version handled so far (finished jobs, and part of the running ones).
    uint64_t progressBytes() const { return progress_.load(); }

    // The memory a job is expected to take while it is encoded and until it is written.
    static uint64_t estimateMemory(const FileJob& job);

private:
    void workerLoop();
    // Encodes job `index`; returns the memory its result holds until released.
    uint64_t runJob(size_t index);

    std::vector<FileJob> jobs_;
    std::vector<std::unique_ptr<EncodedFile>> results_;
    std::vector<uint64_t> costs_;
    std::vector<bool> done_;
    MethodChoice method_;
    uint64_t budget_;

    std::mutex mutex_;
    std::condition_variable changed_;
    size_t nextJob_ = 0;   // next job a worker takes
    size_t nextGrant_ = 0; // next job admitted into the budget (in order)
    uint64_t inFlight_ = 0;
    bool stopping_ = false;
    std::atomic<uint64_t> progress_{0};
    std::vector<std::thread> threads_;
};

} // namespace diffpack
