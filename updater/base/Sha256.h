// SHA-256 digests (FIPS 180-4) as 64 lower-case hexadecimal characters: of a byte range and of
// a whole file read in pieces (so a large package is never held in memory). A file that cannot
// be opened or read yields an empty text, which matches no digest.
#pragma once
#include <cstddef>
#include <string>

namespace quelo {

std::string sha256Hex(const void* data, size_t size);
std::string sha256OfFile(const std::wstring& path);

// Streams a digest: update with pieces, then finish once.
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    std::string finishHex();

private:
    alignas(16) unsigned char state_[128]; // crypto_hash_sha256_state, kept opaque here
};

} // namespace quelo
