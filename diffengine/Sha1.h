// SHA-1 digests of package bodies, base files and results, computed by the system's
// cryptographic service (CryptoAPI).
#pragma once
#include "diffengine/DiffFormat.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace diffengine {

using Sha1Digest = std::array<uint8_t, kSha1Size>;

// SHA-1 of a byte string. Empty data has the digest of twenty 0 bytes (the package format's
// rule, not the real SHA-1 of nothing). False when the service fails at any step; the step is
// named in a level-0 message of the engine's log.
bool sha1(const void* data, size_t size, Sha1Digest& out);

// A digest taken in pieces, for data that is never whole in memory. The service is asked for a
// hash object by the first non-empty piece, so that, as for sha1(), empty data costs nothing and
// has the zero digest. A failing step is remembered and its level-0 message logged by finish():
// a digest whose result is never asked for leaves no message. One object per thread at a time.
class Sha1Stream {
public:
    Sha1Stream() = default;
    ~Sha1Stream();
    Sha1Stream(const Sha1Stream&) = delete;
    Sha1Stream& operator=(const Sha1Stream&) = delete;

    void update(const void* data, size_t size);
    // Asks for the hash object now, as the first non-empty piece would: for data that will come,
    // so that digests begin in a known order when their pieces are given on other threads.
    void start()
    {
        if (!started_) begin();
    }
    // The digest of everything given; false (with the failed step's message) when the service
    // failed at any step.
    bool finish(Sha1Digest& out);

private:
    bool begin();
    uintptr_t hash_ = 0; // HCRYPTHASH
    int failedStep_ = 0;
    int fault_ = 0; // the test fault assigned to this digest
    bool started_ = false;
};

// A digest as 40 lower-case hexadecimal digits, as messages write it.
std::wstring digestHex(const uint8_t* digest);
inline std::wstring digestHex(const Sha1Digest& d)
{
    return digestHex(d.data());
}

namespace testhooks {
// Makes digests fail at a step of the service call (1 acquire context, 2 create hash, 3 hash
// data, 4 hash size, 5 hash value, 6 a hash size other than 20) after `sparedCalls` more digests
// of non-empty data succeed; step 0 ends the fault.
void setSha1Fault(int step, int sparedCalls = 0);
} // namespace testhooks

} // namespace diffengine
