/*
 * Computes SHA-1 through one CryptoAPI context shared by the process and one hash object per
 * stream. The first non-empty update() or start() leads to begin(), which takes the test fault and
 * creates the hash object; update() feeds it, and finish() reads the value or logs the failed
 * step. The first failure is kept in failedStep_ and stops further hashing. Each simulated fault
 * is checked after the real call, so it follows the same path as a real failure.
 */
#include "diffengine/Sha1.h"
#include "diffengine/PatchLog.h"
#include "common/Handle.h"
#include <windows.h>
#include <wincrypt.h>
#include <mutex>
#include <algorithm>

namespace diffengine {

namespace {

std::mutex g_faultMutex;
int g_faultStep = 0;
int g_sparedCalls = 0;

// The service's context, acquired by the first digest and kept until the process ends:
// acquiring it loads the provider each time, which costs milliseconds per call under some
// systems and would dominate a patch of many small files.
class CryptContext {
public:
    // A failed acquisition leaves h_ empty, so the next digest tries again. The lock keeps two
    // threads from both acquiring a context.
    bool acquire(HCRYPTPROV& out)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        HCRYPTPROV acquired = 0;
        if (!h_ && ::CryptAcquireContextW(&acquired, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
            h_.reset(acquired);
        out = h_.get();
        return h_.valid();
    }

private:
    std::mutex mutex_;
    quelo::ScopedCryptContext h_;
};

CryptContext& context()
{
    static CryptContext c;
    return c;
}

// The fault a new digest of non-empty data takes: the test step once the spared digests are used.
int takeFault()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (g_faultStep == 0) return 0;
    if (g_sparedCalls > 0) {
        --g_sparedCalls;
        return 0;
    }
    return g_faultStep;
}

const wchar_t* stepText(int step)
{
    switch (step) {
    case 1:
        return L"sha1Hash:acqure context failed";
    case 2:
        return L"create crypt hash failed";
    case 3:
        return L"sha1Hash:crypth hash failed";
    case 4:
        return L"sha1Hash:get hash size failed";
    case 5:
        return L"sha1Hash:calculate the sha1 failed";
    default:
        return L"sha1Hash:the length of sha1 is mismatched by expected";
    }
}

} // namespace

namespace testhooks {
void setSha1Fault(int step, int sparedCalls)
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faultStep = step;
    g_sparedCalls = sparedCalls;
}
} // namespace testhooks

Sha1Stream::~Sha1Stream()
{
    if (hash_) ::CryptDestroyHash(static_cast<HCRYPTHASH>(hash_));
}

bool Sha1Stream::begin()
{
    started_ = true;
    fault_ = takeFault();
    HCRYPTPROV provider = 0;
    if (!context().acquire(provider) || fault_ == 1) {
        failedStep_ = 1;
        return false;
    }
    HCRYPTHASH h = 0;
    if (!::CryptCreateHash(provider, CALG_SHA1, 0, 0, &h) || fault_ == 2) {
        // Under the test fault the hash object exists although the step counts as failed. hash_ is
        // not set yet, so the destructor would not free it.
        if (h) ::CryptDestroyHash(h);
        failedStep_ = 2;
        return false;
    }
    hash_ = static_cast<uintptr_t>(h);
    return true;
}

void Sha1Stream::update(const void* data, size_t size)
{
    // Empty pieces return before begin(), so they neither create a hash object nor use up a spared
    // call.
    if (size == 0 || failedStep_ != 0) return;
    if (!started_ && !begin()) return;
    // CryptHashData takes a 32-bit length: feed it in pieces so that no length is ever cut.
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size > 0) {
        // At most 1 GiB per call: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        if (!::CryptHashData(static_cast<HCRYPTHASH>(hash_), p, chunk, 0) || fault_ == 3) {
            failedStep_ = 3;
            return;
        }
        p += chunk;
        size -= chunk;
    }
}

bool Sha1Stream::finish(Sha1Digest& out)
{
    out.fill(0);
    // No non-empty data and no start(): the zero digest stands and counts as success.
    if (!started_) return true;
    if (failedStep_ == 0) {
        const HCRYPTHASH h = static_cast<HCRYPTHASH>(hash_);
        DWORD hashSize = 0;
        DWORD len = sizeof(hashSize);
        BYTE value[64] = {};
        DWORD valueLen = sizeof(value);
        // The steps are tried in order, so failedStep_ names the first that fails. Reading
        // HP_HASHVAL ends the hash object: no data can be added afterwards.
        if (!::CryptGetHashParam(h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &len, 0) || fault_ == 4)
            failedStep_ = 4;
        else if (hashSize > sizeof(value) || !::CryptGetHashParam(h, HP_HASHVAL, value, &valueLen, 0) || fault_ == 5)
            failedStep_ = 5;
        else if (hashSize != kSha1Size || valueLen != kSha1Size || fault_ == 6)
            failedStep_ = 6;
        else
            std::copy(value, value + kSha1Size, out.begin());
    }
    if (failedStep_ != 0) {
        logMessage(bsdwrapper::kLogDigestStep, stepText(failedStep_));
        return false;
    }
    return true;
}

bool sha1(const void* data, size_t size, Sha1Digest& out)
{
    Sha1Stream s;
    s.update(data, size);
    return s.finish(out);
}

std::wstring digestHex(const uint8_t* digest)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring s;
    s.reserve(kSha1Size * 2);
    for (size_t i = 0; i < kSha1Size; ++i) {
        // High half first: 0xa9 becomes "a9".
        s.push_back(kHex[digest[i] >> 4]);
        s.push_back(kHex[digest[i] & 15]);
    }
    return s;
}

} // namespace diffengine
