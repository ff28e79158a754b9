/*
 * Checks readWholeFile and writeWholeFile against real files: contents must come back byte for
 * byte, and failures must come back as the Win32 error code. Outputs are filled with old data
 * before most reads, so a read that appends or leaves them untouched is noticed. Each test has its
 * own temporary folder.
 */
#include "common/WholeFile.h"
#include "common/Handle.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>

namespace {

using quelo::readWholeFile;
using quelo::writeWholeFile;
namespace t = quelo::test;

TEST(WholeFile, WritesAndReadsBackEveryByte)
{
    t::TempFolder dir{L"wf"};
    std::string big(200000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, which is 1 after the cast.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    // The explicit length 5 keeps the zero byte and what follows it; without it the string would
    // end after "a". The CR LF pair would show any text translation.
    for (const std::string& bytes : {std::string(), std::string("a\0b\r\n", 5), big}) {
        const std::wstring path = dir / L"f.bin";
        ASSERT_EQ(writeWholeFile(path, bytes), static_cast<DWORD>(ERROR_SUCCESS));
        std::string back = "stale";
        ASSERT_EQ(readWholeFile(path, back), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(back, bytes);
        std::vector<uint8_t> asVector{1, 2, 3};
        ASSERT_EQ(readWholeFile(path, asVector), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(std::string(asVector.begin(), asVector.end()), bytes);
    }
}

TEST(WholeFile, ReadsAFileAnotherHandleKeepsOpenForWriting)
{
    t::TempFolder dir{L"wf"};
    const std::wstring path = dir / L"log.txt";
    // The writer holds write access, so a reader's open succeeds only if it also shares writing;
    // sharing reading alone gives a sharing violation.
    quelo::ScopedHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer.get(), "line 1\n", 7, &written, nullptr));
    std::string bytes;
    EXPECT_EQ(readWholeFile(path, bytes), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(bytes, "line 1\n");
}

// A failure gives the Win32 error of the step and leaves nothing stale in the output.
TEST(WholeFile, FailuresGiveTheirWin32Error)
{
    t::TempFolder dir{L"wf"};
    ASSERT_TRUE(CreateDirectoryW((dir / L"folder").c_str(), nullptr));
    struct Case {
        std::wstring path;
        DWORD readError;
        DWORD writeError;
    };
    const Case cases[] = {
        {dir / L"missing.txt", ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {dir / L"no\\such\\folder.txt", ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {dir / L"folder", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    };
    // Reading comes before writing because the write creates missing.txt, after which the read
    // would no longer fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(t::narrow(c.path));
        std::string bytes = "stale";
        EXPECT_EQ(readWholeFile(c.path, bytes), c.readError);
        EXPECT_EQ(bytes, "");
        EXPECT_EQ(writeWholeFile(c.path, "x"), c.writeError);
    }

    // A file held open without write sharing cannot be rewritten, and keeps its content.
    const std::wstring held = dir / L"held.txt";
    ASSERT_EQ(writeWholeFile(held, "old"), static_cast<DWORD>(ERROR_SUCCESS));
    // The holder shares reading only, so an open for writing fails with ERROR_SHARING_VIOLATION
    // until it is closed.
    quelo::ScopedHandle holder(
        CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(writeWholeFile(held, "new"), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    holder.reset();
    EXPECT_EQ(t::readFileOrEmpty(held), "old");
}

} // namespace
