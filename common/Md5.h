// MD5 digests (RFC 1321), always written as 32 lower-case hexadecimal digits.
// An empty byte string, or a file that cannot be opened or read, yields an empty text, so
// callers can compare the result with a server's hash without a separate failure flag. An
// empty file that can be read has a digest like any other: that of no bytes
// (d41d8cd98f00b204e9800998ecf8427e), which is what publishers' tools list for it.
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
// Reads the file in pieces of a fixed size, so a file of any length is hashed in a 32-bit
// process (a whole-file mapping of several hundred MiB does not fit its address space).
std::wstring Md5OfFile(const std::wstring& path);

} // namespace quelo
