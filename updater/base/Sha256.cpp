/*
 * Computes SHA-256 through libsodium's streaming interface and returns it as hex text. Both free
 * functions run on the Sha256 class: the constructor prepares the state, update feeds it, and
 * finishHex ends it, after which the object takes no more data.
 */
#include "updater/base/Sha256.h"
#include <windows.h>
#include <sodium.h>
#include <vector>
#include "common/Handle.h"

namespace quelo {

// The header reserves plain bytes for the state, so a larger one would be written past state_.
static_assert(sizeof(crypto_hash_sha256_state) <= 128, "the SHA-256 state does not fit");

namespace {

std::string hexOf(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        // High half first: byte 0xA5 becomes "a5".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

crypto_hash_sha256_state* stateOf(unsigned char* raw)
{
    return reinterpret_cast<crypto_hash_sha256_state*>(raw);
}

} // namespace

Sha256::Sha256()
{
    crypto_hash_sha256_init(stateOf(state_));
}

void Sha256::update(const void* data, size_t size)
{
    if (size) crypto_hash_sha256_update(stateOf(state_), static_cast<const unsigned char*>(data), size);
}

std::string Sha256::finishHex()
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(stateOf(state_), digest);
    return hexOf(digest, sizeof(digest));
}

std::string sha256Hex(const void* data, size_t size)
{
    Sha256 h;
    h.update(data, size);
    return h.finishHex();
}

std::string sha256OfFile(const std::wstring& path)
{
    // Sharing for reading only keeps others from opening the file for writing while it is hashed.
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return std::string();
    Sha256 h;
    std::vector<unsigned char> piece(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr))
            return std::string();
        // A successful read of zero bytes is the end of the file, so an empty file gets a real
        // digest, not an empty text.
        if (got == 0) break;
        h.update(piece.data(), got);
    }
    return h.finishHex();
}

} // namespace quelo
