// The order in which the delta jobs of a package start while their memory must fit a budget. The
// jobs are given in the order they should start (the largest results first); a job starts when it
// fits beside the running ones, and a later one may go ahead of a waiting job only when that does
// not keep the waiting job from starting as soon as the running jobs it waits on end (the largest
// taken to end first). Not locked: the caller holds its own lock around every call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace diffengine {

class BatchQueue {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // `memory[k]`: what the k-th job in starting order takes while it runs.
    BatchQueue(std::vector<uint64_t> memory, uint64_t budget);

    // The job to start now, or kNone when every job has started or none may start yet. With
    // nothing running the first waiting job always may, whatever it needs.
    size_t next();
    void started(size_t k);
    void ended(size_t k);
    // A running job takes `extra` bytes more than it was started with.
    void grow(size_t k, uint64_t extra);
    bool allStarted() const { return left_ == 0; }
    // What the running jobs take.
    uint64_t inUse() const { return inUse_; }
    size_t runningCount() const { return running_.size(); }

private:
    std::vector<uint64_t> memory_;
    uint64_t budget_;
    std::vector<char> started_;
    std::vector<size_t> running_; // jobs started and not ended
    std::vector<uint64_t> scratch_;
    size_t front_ = 0; // no job before it is waiting
    size_t left_;      // jobs not started
    uint64_t inUse_ = 0;
};

} // namespace diffengine
