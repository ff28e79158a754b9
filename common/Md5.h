// MD5 digests (RFC 1321), always written as 32 lower-case hexadecimal digits.
// An empty input, an empty file or a file that cannot be opened yields an empty text, so
// callers can compare the result with a server's hash without a separate failure flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace quelo {

class Md5 {
public:
    Md5();
    void update(const void* data, size_t size);
    // Finishes the digest; the object must not be updated afterwards.
    void finish(unsigned char digest[16]);

private:
    void block(const unsigned char* p);
    uint32_t state_[4];
    uint64_t length_ = 0;
    unsigned char buffer_[64];
    size_t buffered_ = 0;
};

std::wstring Md5Hex(const void* data, size_t size);
std::wstring Md5Hex(const std::string& bytes);
// Reads the file through a read-only mapping.
std::wstring Md5OfFile(const std::wstring& path);

} // namespace quelo
