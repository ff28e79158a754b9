/*
 * Computes MD5 digests piece by piece and returns them as hex text. update() gathers input into
 * 64-byte blocks and block() mixes each one into the four state words. finish() feeds the padding
 * and the message length through update() as well, then writes the state out as 16 bytes. The
 * helpers at the end run one hasher per call, over memory or over a file read in pieces. finish()
 * changes the state and the length, so an object gives one digest.
 */
#include "Md5.h"
#include "Handle.h"
#include <cstring>
#include <vector>

namespace quelo {
namespace {

// `c` must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The steps below pass 4 to 23. rotl(0x80000001, 4) is 0x10 | 0x8 = 0x18.
inline uint32_t rotl(uint32_t x, int c)
{
    return (x << c) | (x >> (32 - c));
}

// RFC 1321's round functions F, H and I (F in a form with one operation fewer); G is written
// into its steps (QUELO_MD5_STEPG below).
inline uint32_t roundF(uint32_t x, uint32_t y, uint32_t z)
{
    // Picks bit by bit: where x has a 1 the two z terms cancel and y is left, where x has a 0 the
    // result is z.
    return z ^ (x & (y ^ z));
}
inline uint32_t roundH(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
inline uint32_t roundI(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

std::wstring toHex(const unsigned char d[16])
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring s(32, L'0');
    for (int i = 0; i < 16; ++i) {
        // High half first, so the byte 0xd4 is written as "d4".
        s[2 * i] = digits[d[i] >> 4];
        s[2 * i + 1] = digits[d[i] & 15];
    }
    return s;
}

} // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}
{}

// The 64 steps written out, each with its own message word, constant and rotation: nothing is
// looked up or computed per step, and the compiler keeps the four words in registers.
#define QUELO_MD5_STEP(f, a, b, c, d, k, t, s) a = b + rotl(a + f(b, c, d) + m[k] + t, s)
// G(b, c, d) = (b & d) | (c & ~d): the two terms never share a bit, so they are added one after
// the other, which shortens the chain of dependent operations.
#define QUELO_MD5_STEPG(a, b, c, d, k, t, s) \
    a += (~d & c) + m[k] + t;                \
    a += d & b;                              \
    a = b + rotl(a, s)

// Needs 64 readable bytes at `p`, with no alignment, because they are read one at a time.
void Md5::block(const unsigned char* p)
{
    uint32_t m[16];
    // Words are little-endian whatever the host: bytes 01 02 03 04 give 0x04030201. Each byte is
    // widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    // The steps work on copies because the old state is added back at the end.
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // The arguments rotate from step to step instead of the values being moved, and each step
    // reads the word the previous one wrote, so the order is fixed. This round takes the message
    // words in order.
    QUELO_MD5_STEP(roundF, a, b, c, d, 0, 0xd76aa478, 7);
    QUELO_MD5_STEP(roundF, d, a, b, c, 1, 0xe8c7b756, 12);
    QUELO_MD5_STEP(roundF, c, d, a, b, 2, 0x242070db, 17);
    QUELO_MD5_STEP(roundF, b, c, d, a, 3, 0xc1bdceee, 22);
    QUELO_MD5_STEP(roundF, a, b, c, d, 4, 0xf57c0faf, 7);
    QUELO_MD5_STEP(roundF, d, a, b, c, 5, 0x4787c62a, 12);
    QUELO_MD5_STEP(roundF, c, d, a, b, 6, 0xa8304613, 17);
    QUELO_MD5_STEP(roundF, b, c, d, a, 7, 0xfd469501, 22);
    QUELO_MD5_STEP(roundF, a, b, c, d, 8, 0x698098d8, 7);
    QUELO_MD5_STEP(roundF, d, a, b, c, 9, 0x8b44f7af, 12);
    QUELO_MD5_STEP(roundF, c, d, a, b, 10, 0xffff5bb1, 17);
    QUELO_MD5_STEP(roundF, b, c, d, a, 11, 0x895cd7be, 22);
    QUELO_MD5_STEP(roundF, a, b, c, d, 12, 0x6b901122, 7);
    QUELO_MD5_STEP(roundF, d, a, b, c, 13, 0xfd987193, 12);
    QUELO_MD5_STEP(roundF, c, d, a, b, 14, 0xa679438e, 17);
    QUELO_MD5_STEP(roundF, b, c, d, a, 15, 0x49b40821, 22);
    // The message index now advances by 5 modulo 16: 1, 6, 11, 0 and so on.
    QUELO_MD5_STEPG(a, b, c, d, 1, 0xf61e2562, 5);
    QUELO_MD5_STEPG(d, a, b, c, 6, 0xc040b340, 9);
    QUELO_MD5_STEPG(c, d, a, b, 11, 0x265e5a51, 14);
    QUELO_MD5_STEPG(b, c, d, a, 0, 0xe9b6c7aa, 20);
    QUELO_MD5_STEPG(a, b, c, d, 5, 0xd62f105d, 5);
    QUELO_MD5_STEPG(d, a, b, c, 10, 0x02441453, 9);
    QUELO_MD5_STEPG(c, d, a, b, 15, 0xd8a1e681, 14);
    QUELO_MD5_STEPG(b, c, d, a, 4, 0xe7d3fbc8, 20);
    QUELO_MD5_STEPG(a, b, c, d, 9, 0x21e1cde6, 5);
    QUELO_MD5_STEPG(d, a, b, c, 14, 0xc33707d6, 9);
    QUELO_MD5_STEPG(c, d, a, b, 3, 0xf4d50d87, 14);
    QUELO_MD5_STEPG(b, c, d, a, 8, 0x455a14ed, 20);
    QUELO_MD5_STEPG(a, b, c, d, 13, 0xa9e3e905, 5);
    QUELO_MD5_STEPG(d, a, b, c, 2, 0xfcefa3f8, 9);
    QUELO_MD5_STEPG(c, d, a, b, 7, 0x676f02d9, 14);
    QUELO_MD5_STEPG(b, c, d, a, 12, 0x8d2a4c8a, 20);
    // Here the index starts at 5 and advances by 3 modulo 16.
    QUELO_MD5_STEP(roundH, a, b, c, d, 5, 0xfffa3942, 4);
    QUELO_MD5_STEP(roundH, d, a, b, c, 8, 0x8771f681, 11);
    QUELO_MD5_STEP(roundH, c, d, a, b, 11, 0x6d9d6122, 16);
    QUELO_MD5_STEP(roundH, b, c, d, a, 14, 0xfde5380c, 23);
    QUELO_MD5_STEP(roundH, a, b, c, d, 1, 0xa4beea44, 4);
    QUELO_MD5_STEP(roundH, d, a, b, c, 4, 0x4bdecfa9, 11);
    QUELO_MD5_STEP(roundH, c, d, a, b, 7, 0xf6bb4b60, 16);
    QUELO_MD5_STEP(roundH, b, c, d, a, 10, 0xbebfbc70, 23);
    QUELO_MD5_STEP(roundH, a, b, c, d, 13, 0x289b7ec6, 4);
    QUELO_MD5_STEP(roundH, d, a, b, c, 0, 0xeaa127fa, 11);
    QUELO_MD5_STEP(roundH, c, d, a, b, 3, 0xd4ef3085, 16);
    QUELO_MD5_STEP(roundH, b, c, d, a, 6, 0x04881d05, 23);
    QUELO_MD5_STEP(roundH, a, b, c, d, 9, 0xd9d4d039, 4);
    QUELO_MD5_STEP(roundH, d, a, b, c, 12, 0xe6db99e5, 11);
    QUELO_MD5_STEP(roundH, c, d, a, b, 15, 0x1fa27cf8, 16);
    QUELO_MD5_STEP(roundH, b, c, d, a, 2, 0xc4ac5665, 23);
    // Here the index starts at 0 and advances by 7 modulo 16.
    QUELO_MD5_STEP(roundI, a, b, c, d, 0, 0xf4292244, 6);
    QUELO_MD5_STEP(roundI, d, a, b, c, 7, 0x432aff97, 10);
    QUELO_MD5_STEP(roundI, c, d, a, b, 14, 0xab9423a7, 15);
    QUELO_MD5_STEP(roundI, b, c, d, a, 5, 0xfc93a039, 21);
    QUELO_MD5_STEP(roundI, a, b, c, d, 12, 0x655b59c3, 6);
    QUELO_MD5_STEP(roundI, d, a, b, c, 3, 0x8f0ccc92, 10);
    QUELO_MD5_STEP(roundI, c, d, a, b, 10, 0xffeff47d, 15);
    QUELO_MD5_STEP(roundI, b, c, d, a, 1, 0x85845dd1, 21);
    QUELO_MD5_STEP(roundI, a, b, c, d, 8, 0x6fa87e4f, 6);
    QUELO_MD5_STEP(roundI, d, a, b, c, 15, 0xfe2ce6e0, 10);
    QUELO_MD5_STEP(roundI, c, d, a, b, 6, 0xa3014314, 15);
    QUELO_MD5_STEP(roundI, b, c, d, a, 13, 0x4e0811a1, 21);
    QUELO_MD5_STEP(roundI, a, b, c, d, 4, 0xf7537e82, 6);
    QUELO_MD5_STEP(roundI, d, a, b, c, 11, 0xbd3af235, 10);
    QUELO_MD5_STEP(roundI, c, d, a, b, 2, 0x2ad7d2bb, 15);
    QUELO_MD5_STEP(roundI, b, c, d, a, 9, 0xeb86d391, 21);
    // Adding to the earlier state chains the blocks together; the unsigned sums wrap at 32 bits,
    // as MD5 requires.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef QUELO_MD5_STEP
#undef QUELO_MD5_STEPG

// Input may be split over calls in any way and gives the same digest. Between calls `buffered_`
// stays below 64.
void Md5::update(const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    length_ += size;
    if (buffered_) {
        // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 end up in
        // the buffer.
        size_t take = 64 - buffered_ < size ? 64 - buffered_ : size;
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        // Without this return the tail copy below would set `buffered_` to 0 and lose the bytes
        // gathered so far.
        if (buffered_ < 64) return;
        block(buffer_);
        buffered_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory.
    for (; size >= 64; p += 64, size -= 64) block(p);
    std::memcpy(buffer_, p, size);
    buffered_ = size;
}

void Md5::finish(unsigned char digest[16])
{
    // Taken before padding, because update() counts the padding into `length_` too.
    uint64_t bits = length_ * 8;
    unsigned char pad[72] = {0x80};
    // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes. 3 buffered bytes take
    // 53 of padding; 60 take 60 and spill into a second block. The longest padding is 64, for 56
    // buffered bytes, which fits `pad`.
    size_t padLen = (buffered_ < 56) ? 56 - buffered_ : 120 - buffered_;
    update(pad, padLen);
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
    // These 8 bytes complete the last block, so `state_` is final after this call.
    update(len, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
}

std::wstring Md5Hex(const void* data, size_t size)
{
    // Returns before `data` is looked at, so it may be null when the size is 0.
    if (size == 0) return {};
    Md5 md5;
    md5.update(data, size);
    unsigned char d[16];
    md5.finish(d);
    return toHex(d);
}

std::wstring Md5Hex(const std::string& bytes)
{
    return Md5Hex(bytes.data(), bytes.size());
}

std::wstring Md5OfFile(const std::wstring& path)
{
    // Full sharing lets the file be opened while others write or delete it; the digest then covers
    // the bytes as they were read.
    ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {};
    // A multiple of 64, so a full piece leaves nothing in the hasher's buffer.
    constexpr DWORD kPiece = 1 << 20;
    std::vector<unsigned char> piece(kPiece);
    Md5 md5;
    for (;;) {
        DWORD got = 0;
        // A read error part way drops the partial digest instead of returning a wrong one.
        if (!::ReadFile(file.get(), piece.data(), kPiece, &got, nullptr)) return {};
        // Only a read of zero bytes ends the file; a short read just goes on. An empty file leaves
        // here on the first pass and still gets its digest from finish().
        if (got == 0) break;
        md5.update(piece.data(), got);
    }
    unsigned char d[16];
    md5.finish(d);
    return toHex(d);
}

} // namespace quelo
