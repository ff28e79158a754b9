// The starting order of delta jobs within a memory budget: who starts, who may go ahead of a
// waiting job, and that every job starts in the end.
#include "diffengine/BatchQueue.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

using diffengine::BatchQueue;

namespace {

constexpr uint64_t kMiB = 1u << 20;

struct Case {
    const char* name;
    std::vector<uint64_t> memory; // in starting order
    uint64_t budget;
    std::vector<size_t> running; // started before the question
    size_t expected;             // what next() gives
};

} // namespace

TEST(BatchQueue, PicksTheJobThatMayStart)
{
    const size_t none = BatchQueue::kNone;
    const Case cases[] = {
        {"nothing runs: the first starts even beyond the budget", {20 * kMiB, kMiB}, 9 * kMiB, {}, 0},
        {"the first fits beside the running job", {4 * kMiB, 4 * kMiB, kMiB}, 9 * kMiB, {0}, 1},
        // Two large jobs of nearly the same size: the small ones run beside the first large one,
        // since the second still fits once it ends (they used to wait behind the second large one
        // whenever it needed a few bytes more than the running one).
        {"a small job goes ahead of a large one waiting on a slightly smaller one",
         {6 * kMiB + 100, 6 * kMiB + 420, 300 * 1024},
         9 * kMiB,
         {0},
         2},
        {"a small job that would keep the waiting one out after the running one ends waits",
         {5 * kMiB, 6 * kMiB, 4 * kMiB},
         9 * kMiB + kMiB / 2,
         {0},
         none},
        {"a later job that fits goes ahead when the waiting one still fits after it",
         {5 * kMiB, 6 * kMiB, 4 * kMiB, 3 * kMiB},
         9 * kMiB + kMiB / 2,
         {0},
         3},
        {"waiting on two running jobs: room that is left after both goes to a small one",
         {4 * kMiB, 4 * kMiB, 6 * kMiB, kMiB / 2},
         9 * kMiB,
         {0, 1},
         3},
        {"a job beyond the budget waits for everything, and nothing goes ahead of it",
         {kMiB, 20 * kMiB, kMiB / 2},
         9 * kMiB,
         {0},
         none},
        {"a later job that does not fit now does not start", {6 * kMiB, 7 * kMiB, 4 * kMiB}, 9 * kMiB, {0}, none},
        {"everything started", {kMiB, kMiB}, 9 * kMiB, {0, 1}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchQueue q(c.memory, c.budget);
        for (size_t k : c.running) q.started(k);
        EXPECT_EQ(q.next(), c.expected);
    }
}

// Jobs end in any order: every job starts exactly once, within the budget whenever another runs.
TEST(BatchQueue, EveryJobStartsOnceWithinTheBudget)
{
    const std::vector<uint64_t> memory = {9 * kMiB, 7 * kMiB, 7 * kMiB + 1, 3 * kMiB, kMiB, kMiB, kMiB / 4, 12 * kMiB};
    const uint64_t budget = 10 * kMiB;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        BatchQueue q(memory, budget);
        std::vector<size_t> running;
        std::vector<int> starts(memory.size(), 0);
        unsigned rng = seed;
        while (!q.allStarted() || !running.empty()) {
            size_t k;
            while ((k = q.next()) != BatchQueue::kNone) {
                uint64_t inUse = memory[k];
                for (size_t r : running) inUse += memory[r];
                if (!running.empty()) EXPECT_LE(inUse, budget) << "job " << k;
                q.started(k);
                ++starts[k];
                running.push_back(k);
            }
            ASSERT_FALSE(running.empty()) << "no job runs and none may start";
            rng = rng * 1103515245u + 12345u;
            const size_t ending = (rng >> 16) % running.size();
            q.ended(running[ending]);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(ending));
        }
        for (size_t k = 0; k < memory.size(); ++k) EXPECT_EQ(starts[k], 1) << "job " << k;
    }
}
