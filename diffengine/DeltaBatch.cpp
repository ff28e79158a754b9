#include "diffengine/DeltaBatch.h"
#include "diffengine/BaseReader.h"
#include "diffengine/PatchFiles.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace diffengine {

namespace {

// Helper threads beside the caller; each job may add one more for its output. Under Wine the
// jobs of small files wait mostly on the server's file calls, so more helpers gain little time
// and each thread costs resident memory.
constexpr unsigned kMaxWorkers = 2;
constexpr uint64_t kJobOverhead = 5u << 19; // 2.5 MiB

std::atomic<uint64_t> g_cacheBytes{0};

struct Plan {
    DeltaJob* job;
    uint64_t memory;
};

} // namespace

void runDeltaJobs(const std::vector<DeltaJob*>& jobs, uint64_t budget)
{
    std::vector<Plan> plans;
    plans.reserve(jobs.size());
    for (DeltaJob* job : jobs) {
        const uint64_t work = deltaWorkMemory(*job->package, job->index);
        uint64_t baseSize = 0;
        LARGE_INTEGER given{};
        if (job->baseFile == INVALID_HANDLE_VALUE)
            baseSize = fileSizeOrZero(job->basePath);
        else if (::GetFileSizeEx(job->baseFile, &given) && given.QuadPart > 0)
            baseSize = static_cast<uint64_t>(given.QuadPart);
        // A file smaller than a chunk is cached in a room of its own size.
        const uint64_t wholeFile = baseSize < BaseReader::kChunk
                                       ? baseSize
                                       : (baseSize + BaseReader::kChunk - 1) / BaseReader::kChunk * BaseReader::kChunk;
        const uint64_t least = 4 * BaseReader::kChunk;
        uint64_t cache = budget > work + kJobOverhead ? budget - work - kJobOverhead : 0;
        if (cache < least) cache = least;
        if (cache > wholeFile) cache = wholeFile ? wholeFile : 1;
        if (g_cacheBytes != 0) cache = g_cacheBytes;
        job->cacheBytes = cache;
        // Beside its buffers a job has its threads and leaves heap blocks behind for a while.
        plans.push_back({job, work + cache + kJobOverhead});
    }
    if (plans.size() == 1) {
        runDelta(*plans[0].job);
        return;
    }

    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;
    uint64_t inUse = 0;
    unsigned running = 0;
    auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // The next job in order starts when it fits beside the running ones, or runs alone.
            changed.wait(lock,
                         [&] { return next >= plans.size() || running == 0 || inUse + plans[next].memory <= budget; });
            if (next >= plans.size()) return;
            Plan& p = plans[next++];
            inUse += p.memory;
            ++running;
            lock.unlock();
            runDelta(*p.job);
            lock.lock();
            inUse -= p.memory;
            --running;
            changed.notify_all();
        }
    };
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers =
        static_cast<unsigned>(std::min<size_t>({plans.size() - 1, size_t(kMaxWorkers), size_t(hardware)}));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(worker);
        } catch (...) {
            break; // fewer helpers; the caller still runs every job
        }
    }
    worker();
    for (std::thread& t : threads) t.join();
}

namespace testhooks {
void setBaseCacheBytes(uint64_t bytes)
{
    g_cacheBytes = bytes;
}
} // namespace testhooks

} // namespace diffengine
