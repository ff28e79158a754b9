#include "diffengine/DeltaBatch.h"
#include "diffengine/BatchQueue.h"
#include "diffengine/BaseReader.h"
#include "diffengine/PatchFiles.h"
#include "diffengine/ResultOutput.h"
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
// Beside its buffers a job of a large result has the thread that writes its output and leaves
// heap blocks behind for a while; the job of a result up to kSmallResult leaves little (measured
// by the peak resident memory of a folder of many small files and two large ones).
constexpr uint64_t kJobOverhead = 5u << 19; // 2.5 MiB
// Threads that may decode one large diff part.
constexpr unsigned kMaxDecodeWorkers = 4;
// A base file from this size on is hashed on a thread of its own, which costs about this much.
constexpr uint64_t kHashThreadFrom = 4u << 20;
constexpr uint64_t kHashThreadMemory = 3u << 19; // 1.5 MiB
constexpr uint64_t kSmallResult = 1u << 20;
constexpr uint64_t kSmallJobOverhead = 1u << 18; // 256 KiB
// While other jobs wait, a large job leaves them what they need at least, up to this share of the
// budget: its cache then holds fewer chunks for later uses (the others are read again), and the
// small files of a folder are applied beside it instead of after it.
constexpr uint64_t kSharedPart = 3; // a third
// With other jobs, a job's cache takes at most this share of the budget (and at least a few
// chunks): most bases are used from front to back, and a chunk needed once more later is read
// again from the system's file cache, which costs far less than the resident memory it frees.
constexpr uint64_t kSharedCache = 8;
// A delta whose copies jump back to parts of its base read long before (code moved within a file)
// may grow its cache to what reads the base once, up to this share of the budget: reading a
// chunk again for each far jump read such a base hundreds of times over.
constexpr uint64_t kGrownCache = 2; // a half
// Running alone, a delta that reaches back over most of its base may grow this share of the
// budget beyond it: such a delta otherwise reads its base several times over.
constexpr uint64_t kReachingBackAllowance = 8; // an eighth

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
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t least = 4 * BaseReader::kChunk;
    // What each job needs at least (one decoding thread, the least cache), so that a large job
    // leaves the others no more than they can use.
    struct Facts {
        uint64_t baseSize;
        uint64_t wholeFile; // the cache that holds the whole base file
        uint64_t overhead;
        uint64_t need;
    };
    std::vector<Facts> facts;
    facts.reserve(jobs.size());
    uint64_t allNeeds = 0;
    for (DeltaJob* job : jobs) {
        uint64_t baseSize = 0;
        LARGE_INTEGER given{};
        if (!job->baseFile)
            baseSize = fileSizeOrZero(job->basePath);
        else if (::GetFileSizeEx(job->baseFile.get(), &given) && given.QuadPart > 0)
            baseSize = static_cast<uint64_t>(given.QuadPart);
        Facts f;
        f.baseSize = baseSize;
        // A file smaller than a chunk is cached in a room of its own size.
        f.wholeFile = baseSize < BaseReader::kChunk
                          ? baseSize
                          : (baseSize + BaseReader::kChunk - 1) / BaseReader::kChunk * BaseReader::kChunk;
        f.overhead = job->package->block(job->index)->resultSize > kSmallResult ? kJobOverhead : kSmallJobOverhead;
        f.need = deltaWorkMemory(*job->package, job->index, 1) + std::min(least, std::max<uint64_t>(f.wholeFile, 1)) +
                 f.overhead;
        facts.push_back(f);
        allNeeds += f.need;
    }
    for (size_t j = 0; j < jobs.size(); ++j) {
        DeltaJob* job = jobs[j];
        const Facts& f = facts[j];
        const uint64_t others = std::min(budget / kSharedPart, allNeeds - f.need);
        const uint64_t room = budget > others ? budget - others : 0;
        // Threads for decoding and then for the digest, only when they fit beside the least cache.
        const uint64_t threadRoom = room > least ? room - least : 0;
        job->diffWorkers =
            deltaDiffWorkers(*job->package, job->index, threadRoom, std::min(kMaxDecodeWorkers, hardware));
        uint64_t work = deltaWorkMemory(*job->package, job->index, job->diffWorkers);
        job->hashOnThread =
            job->hashBase && f.baseSize >= kHashThreadFrom && hardware > 1 && work + kHashThreadMemory <= threadRoom;
        if (job->hashOnThread) work += kHashThreadMemory;
        job->hashThreadBytes = job->hashOnThread ? kHashThreadMemory : 0;
        uint64_t cache = room > work + f.overhead ? room - work - f.overhead : 0;
        if (jobs.size() > 1 && cache > budget / kSharedCache) cache = budget / kSharedCache;
        if (cache < least) cache = least;
        if (cache > f.wholeFile) cache = f.wholeFile ? f.wholeFile : 1;
        if (g_cacheBytes != 0) cache = g_cacheBytes;
        job->cacheBytes = cache;
        plans.push_back({job, work + cache + f.overhead});
    }
    // What a job may grow its cache to: the start's plan, or more within the share above.
    // What a job may grow its cache by: its cache within the share above.
    auto wantedBy = [&](const DeltaJob& job, uint64_t extra) -> uint64_t {
        if (g_cacheBytes != 0) return 0;
        const uint64_t most = std::max(job.cacheBytes, budget / kGrownCache);
        return std::min(extra, most - job.cacheBytes);
    };
    if (plans.size() == 1) {
        DeltaJob& job = *plans[0].job;
        // A single file's job runs alone.
        const uint64_t planned = plans[0].memory;
        job.moreCache = [&, planned](uint64_t extra, bool reachesBack) {
            const uint64_t limit = budget + (reachesBack ? budget / kReachingBackAllowance : 0);
            return planned < limit ? std::min(wantedBy(job, extra), limit - planned) : 0;
        };
        runDelta(job);
        return;
    }

    // The largest results start first: each of them runs beside small ones, and the run does not
    // end with a large job alone. Ties keep block order.
    std::vector<size_t> order(plans.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return plans[a].job->package->block(plans[a].job->index)->resultSize >
               plans[b].job->package->block(plans[b].job->index)->resultSize;
    });

    std::vector<uint64_t> memory;
    memory.reserve(order.size());
    for (size_t i : order) memory.push_back(plans[i].memory);
    BatchQueue queue(std::move(memory), budget);
    std::mutex mutex;
    std::condition_variable changed;
    bool growing = false; // a job waits to grow: no other job starts meanwhile
    auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            size_t k = BatchQueue::kNone;
            changed.wait(lock,
                         [&] { return queue.allStarted() || (!growing && (k = queue.next()) != BatchQueue::kNone); });
            if (k == BatchQueue::kNone) return;
            queue.started(k);
            DeltaJob& job = *plans[order[k]].job;
            // A job that grows waits until the others leave it the room within the budget or
            // it runs alone (then a delta that reaches back over most of its base may go beyond
            // the budget by its allowance), and no job starts meanwhile. While one waits another
            // gets only what fits at once, so two never wait on each other.
            job.moreCache = [&, k](uint64_t extra, bool reachesBack) {
                std::unique_lock<std::mutex> hold(mutex);
                const uint64_t want = wantedBy(*plans[order[k]].job, extra);
                if (!growing) {
                    growing = true;
                    changed.wait(hold, [&] { return queue.runningCount() == 1 || queue.inUse() + want <= budget; });
                    growing = false;
                }
                const bool alone = queue.runningCount() == 1;
                const uint64_t limit = budget + (alone && reachesBack ? budget / kReachingBackAllowance : 0);
                const uint64_t granted = queue.inUse() < limit ? std::min(want, limit - queue.inUse()) : 0;
                queue.grow(k, granted);
                changed.notify_all();
                return granted;
            };
            lock.unlock();
            runDelta(*plans[order[k]].job);
            lock.lock();
            queue.ended(k);
            changed.notify_all();
        }
    };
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
