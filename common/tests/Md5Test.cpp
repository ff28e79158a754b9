#include "common/Md5.h"
#include "common/Handle.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <string>

namespace {

struct Vector {
    const char* input;
    const wchar_t* digest;
};

// The RFC 1321 test suite; the empty string is ours: an empty input has no digest at all.
const Vector kVectors[] = {
    {"a", L"0cc175b9c0f1b6a831c399e269772661"},
    {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     L"57edf4a22be3c955ac49da2e2107b67a"},
    {"", L""},
};

TEST(Md5, Rfc1321Vectors)
{
    for (const auto& v : kVectors) EXPECT_EQ(quelo::Md5Hex(std::string(v.input)), v.digest) << v.input;
}

// Many blocks chained: a million 'a' (the RFC's longer test value).
TEST(Md5, AMillionLettersChainManyBlocks)
{
    EXPECT_EQ(quelo::Md5Hex(std::string(1000000, 'a')), L"7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, IncrementalUpdatesMatchOneShotAcrossBlockEdges)
{
    std::string data;
    // The factor 7 makes neighbouring 64-byte blocks differ, so a block lost or hashed twice would
    // show.
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
    const std::wstring whole = quelo::Md5Hex(data);
    // MD5 works on 64-byte blocks and keeps the last 8 bytes of the final one for the length. The
    // splits therefore sit around 56 and 64, with 128 for two whole blocks, and 1 and 999 for a
    // single byte at either end.
    for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 999u}) {
        quelo::Md5 md5;
        md5.update(data.data(), split);
        md5.update(data.data() + split, data.size() - split);
        unsigned char d[16];
        md5.finish(d);
        wchar_t hex[33];
        // Each step writes two digits and a terminator, and the next step overwrites that
        // terminator. The last one lands at index 32, the end of the 33 characters.
        for (int i = 0; i < 16; ++i) swprintf(hex + 2 * i, 3, L"%02x", d[i]);
        EXPECT_EQ(std::wstring(hex), whole) << split;
    }
}

class Md5File : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(quelo::test::writeFile(path, "")); }
    void write(const std::string& bytes) { ASSERT_TRUE(quelo::test::writeFile(path, bytes)); }
    quelo::test::TempFolder dir{L"md5"};
    // Must stay below dir: members are initialised in declaration order and this path is built
    // from dir.
    std::wstring path = dir / L"data.bin";
};

TEST_F(Md5File, FileDigestEqualsBytesDigest)
{
    std::string bytes(200000, '\0');
    // The pattern repeats every 251 bytes, which does not divide a power-of-two buffer size, so
    // buffers read in the wrong order would change the digest.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    write(bytes);
    EXPECT_EQ(quelo::Md5OfFile(path), quelo::Md5Hex(bytes));
    EXPECT_EQ(quelo::Md5OfFile(path).size(), 32u);
}

// A file that exists and holds nothing has the digest of no bytes, as every publisher's tool
// lists it; only the byte-string form keeps an empty text for an empty input.
TEST_F(Md5File, EmptyFileHasTheDigestOfNoBytes)
{
    write("");
    EXPECT_EQ(quelo::Md5OfFile(path), L"d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Md5File, FolderHashesToEmptyText)
{
    EXPECT_EQ(quelo::Md5OfFile(dir.path()), L"");
}

// Larger than a 32-bit process can map whole: without the large-address flag a mapping fails
// from about 768 MiB on, and with it no view of more than 2 GiB is taken (the address space
// is 4 GiB and never free in one piece that large). The file is sparse (its length set,
// nothing written), so it costs no disk space; the expected digest is that of 2049 MiB of
// zero bytes (md5sum on the host).
TEST_F(Md5File, FileLargerThanTheAddressSpaceCanMapIsHashed)
{
    {
        quelo::ScopedHandle h(
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(h.valid());
        DWORD ignored = 0;
        DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER size;
        size.QuadPart = 2049LL << 20;
        const bool sized = SetFilePointerEx(h.get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(h.get());
        h.reset();
        ASSERT_TRUE(sized);
    }
    EXPECT_EQ(quelo::Md5OfFile(path), L"4555da35a7064cc499ba1e3f6fa1993a");
    DeleteFileW(path.c_str());
}

TEST_F(Md5File, MissingFileHashesToEmptyText)
{
    // SetUp has already created the file, so it has to be removed to get the missing case.
    DeleteFileW(path.c_str());
    EXPECT_EQ(quelo::Md5OfFile(path), L"");
}

} // namespace
