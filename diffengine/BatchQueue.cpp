#include "diffengine/BatchQueue.h"
#include <algorithm>
#include <utility>

namespace diffengine {

BatchQueue::BatchQueue(std::vector<uint64_t> memory, uint64_t budget)
    : memory_(std::move(memory)), budget_(budget), started_(memory_.size(), 0), left_(memory_.size())
{
    running_.reserve(memory_.size());
    scratch_.reserve(memory_.size());
}

size_t BatchQueue::next()
{
    while (front_ < memory_.size() && started_[front_]) ++front_;
    if (front_ >= memory_.size()) return kNone;
    const uint64_t first = memory_[front_];
    if (running_.empty() || inUse_ + first <= budget_) return front_;
    // The first waiting job starts once enough running jobs end, taken as the largest first; a
    // later job may go ahead of it only into memory that it will not need by then.
    std::vector<uint64_t>& running = scratch_; // its room is reserved: nothing here allocates
    running.clear();
    for (size_t k : running_) running.push_back(memory_[k]);
    std::sort(running.begin(), running.end());
    uint64_t rest = inUse_; // what still runs when the first may start
    while (!running.empty() && rest + first > budget_) {
        rest -= running.back();
        running.pop_back();
    }
    for (size_t k = front_ + 1; k < memory_.size(); ++k) {
        if (started_[k]) continue;
        if (inUse_ + memory_[k] <= budget_ && rest + memory_[k] + first <= budget_) return k;
    }
    return kNone;
}

void BatchQueue::started(size_t k)
{
    started_[k] = 1;
    --left_;
    inUse_ += memory_[k];
    running_.push_back(k);
}

void BatchQueue::grow(size_t k, uint64_t extra)
{
    memory_[k] += extra;
    inUse_ += extra;
}

void BatchQueue::ended(size_t k)
{
    inUse_ -= memory_[k];
    running_.erase(std::find(running_.begin(), running_.end(), k));
}

} // namespace diffengine
