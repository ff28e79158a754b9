// Runs the delta jobs of a package, several at once while their memory fits a budget. The jobs of
// the largest results start first and the small ones run beside them; each job keeps its own
// outcome and messages, so running them at once, in any order, changes nothing that the caller
// reports.
#pragma once
#include "diffengine/DeltaJob.h"
#include <cstdint>
#include <vector>

namespace diffengine {

// Gives each job its cache room (its base file's size when the budget allows, at least a few
// chunks) and runs them all; returns when every job is done. One job runs on the calling thread.
void runDeltaJobs(const std::vector<DeltaJob*>& jobs, uint64_t budget);

namespace testhooks {
// Gives every base file this much cache instead of the planned room; 0 ends it.
void setBaseCacheBytes(uint64_t bytes);
} // namespace testhooks

} // namespace diffengine
