/*
 * Checks how uProcessDir::DeleteFileOrDirectory treats files, folder trees, missing paths and
 * files in use, by its result, by what is left on disk and in several tests by what it logs. The
 * fixture makes captureLine the log writer, so each logged line lands in g_lines, where a test can
 * count and compare it. Each test works in its own temporary folder.
 */
#include "common/LogHook.h"
#include "common/Handle.h"
#include "common/ProcessDir.h"
#include "common/Format.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdarg>
#include <vector>

using namespace quelo;
using quelo::test::exists;

namespace {

std::vector<std::wstring> g_lines;

void captureLine(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    g_lines.push_back(FormatWideV(2046, format, args));
    va_end(args);
}

class ProcessDirTest : public ::testing::Test {
protected:
    // The list is a global shared by the tests, so it is emptied before the writer is set; the
    // line counts below rely on that.
    void SetUp() override
    {
        g_lines.clear();
        setLogWriter(captureLine);
    }
    void TearDown() override { setLogWriter(nullptr); }
    test::TempFolder dir{L"pd"};
};

TEST_F(ProcessDirTest, DeletesAFile)
{
    ASSERT_TRUE(test::writeFile(dir / L"a.dll", "x"));
    ASSERT_TRUE(test::writeFile(dir / L"b.dll", "y"));
    EXPECT_TRUE(uProcessDir::DeleteFileOrDirectory(dir / L"a.dll"));
    EXPECT_FALSE(exists(dir / L"a.dll"));
    EXPECT_TRUE(exists(dir / L"b.dll"));
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], L"uProcessDir::DeleteFileOrDirectory, path=" + dir.path() + L"a.dll");
}

TEST_F(ProcessDirTest, DeletesAFolderTreeWithOrWithoutTrailingBackslash)
{
    // The second round creates the same folder again, which CreateDirectoryW refuses if the first
    // round left it behind.
    for (const wchar_t* suffix : {L"", L"\\"}) {
        const std::wstring tree = dir / L"5.1";
        ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
        ASSERT_TRUE(test::writeFile(tree + L"\\x.txt", ""));
        ASSERT_TRUE(CreateDirectoryW((tree + L"\\sub").c_str(), nullptr));
        ASSERT_TRUE(test::writeFile(tree + L"\\sub\\deep.bin", "123"));
        ASSERT_TRUE(test::writeFile(dir / L"5.1.keep", "neighbour"));
        EXPECT_TRUE(uProcessDir::DeleteFileOrDirectory(tree + suffix));
        EXPECT_FALSE(exists(tree));
        EXPECT_TRUE(exists(dir / L"5.1.keep")); // a name sharing the folder's prefix stays
    }
}

TEST_F(ProcessDirTest, AMissingPathCountsAsDeletedAndLogsOnlyTheCall)
{
    EXPECT_TRUE(uProcessDir::DeleteFileOrDirectory(dir / L"nothing\\here"));
    ASSERT_EQ(g_lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(g_lines[0].rfind(L"uProcessDir::DeleteFileOrDirectory, path=", 0), 0u);
}

TEST_F(ProcessDirTest, AFileInUseIsReportedAsAFailure)
{
    const std::wstring file = dir / L"locked.dll";
    ASSERT_TRUE(test::writeFile(file, "busy"));
    // Share mode 0 refuses every other open of the file, including one for deletion, while h is
    // open.
    quelo::ScopedHandle h(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h.valid());
    EXPECT_FALSE(uProcessDir::DeleteFileOrDirectory(file));
    EXPECT_TRUE(exists(file));
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1].rfind(L"uProcessDir::DeleteFileOrDirectory, file " + file + L" delete fail ", 0), 0u)
        << g_lines[1].c_str();
    // With the handle closed the same call succeeds, which shows that the open handle caused the
    // failure.
    h.reset();
    EXPECT_TRUE(uProcessDir::DeleteFileOrDirectory(file));
}

} // namespace
