// The number of cores the writer spreads its threads over.
#pragma once
#include <algorithm>
#include <thread>

namespace diffpack {

// At least 1. Asked of the system once: under Wine each ask is a request to the server, and the
// packing of every small part would otherwise ask again.
inline unsigned coreCount()
{
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores;
}

} // namespace diffpack
