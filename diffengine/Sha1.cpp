#include "diffengine/Sha1.h"
#include "diffengine/PatchLog.h"
#include "common/Handle.h"
#include <windows.h>
#include <wincrypt.h>
#include <mutex>
#include <vector>

namespace diffengine {

namespace {

int g_faultStep = 0;
int g_sparedCalls = 0;
int g_activeFault = 0; // the fault step of the digest in progress

// The service's context, acquired by the first digest and kept until the process ends:
// acquiring it loads the provider each time, which costs milliseconds per call under some
// systems and would dominate a patch of many small files.
class CryptContext {
public:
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

struct CryptHash {
    HCRYPTHASH h = 0;
    ~CryptHash()
    {
        if (h) ::CryptDestroyHash(h);
    }
};

bool fails(int step, bool ok)
{
    return !ok || g_activeFault == step;
}

} // namespace

namespace testhooks {
void setSha1Fault(int step, int sparedCalls)
{
    g_faultStep = step;
    g_sparedCalls = sparedCalls;
}
} // namespace testhooks

bool sha1(const void* data, size_t size, Sha1Digest& out)
{
    out.fill(0);
    if (size == 0) return true;
    g_activeFault = 0;
    if (g_faultStep != 0) {
        if (g_sparedCalls > 0)
            --g_sparedCalls;
        else
            g_activeFault = g_faultStep;
    }

    HCRYPTPROV provider = 0;
    if (fails(1, context().acquire(provider))) {
        logMessage(bsdwrapper::kLogDigestStep, L"sha1Hash:acqure context failed");
        return false;
    }
    CryptHash hash;
    if (fails(2, ::CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash.h) != FALSE)) {
        logMessage(bsdwrapper::kLogDigestStep, L"create crypt hash failed");
        return false;
    }
    // CryptHashData takes a 32-bit length; packages and files are far below 4 GiB, but feed
    // it in pieces anyway so that no length is ever cut.
    const BYTE* p = static_cast<const BYTE*>(data);
    size_t left = size;
    bool hashed = true;
    while (left > 0 && hashed) {
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        hashed = ::CryptHashData(hash.h, p, chunk, 0) != FALSE;
        p += chunk;
        left -= chunk;
    }
    if (fails(3, hashed)) {
        logMessage(bsdwrapper::kLogDigestStep, L"sha1Hash:crypth hash failed");
        return false;
    }
    DWORD hashSize = 0;
    DWORD len = sizeof(hashSize);
    if (fails(4, ::CryptGetHashParam(hash.h, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &len, 0) != FALSE)) {
        logMessage(bsdwrapper::kLogDigestStep, L"sha1Hash:get hash size failed");
        return false;
    }
    std::vector<BYTE> value(hashSize ? hashSize : 1);
    DWORD valueLen = hashSize;
    if (fails(5, ::CryptGetHashParam(hash.h, HP_HASHVAL, value.data(), &valueLen, 0) != FALSE)) {
        logMessage(bsdwrapper::kLogDigestStep, L"sha1Hash:calculate the sha1 failed");
        return false;
    }
    if (fails(6, hashSize == kSha1Size && valueLen == kSha1Size)) {
        logMessage(bsdwrapper::kLogDigestStep, L"sha1Hash:the length of sha1 is mismatched by expected");
        return false;
    }
    std::copy(value.begin(), value.begin() + kSha1Size, out.begin());
    return true;
}

std::wstring digestHex(const uint8_t* digest)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring s;
    s.reserve(kSha1Size * 2);
    for (size_t i = 0; i < kSha1Size; ++i) {
        s.push_back(kHex[digest[i] >> 4]);
        s.push_back(kHex[digest[i] & 15]);
    }
    return s;
}

} // namespace diffengine
