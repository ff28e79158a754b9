/*
 * Checks how cabinet members are turned into files on disk: first the rule that maps a stored name
 * to a path, then real extractions. The extraction cases run twice, once with a stored and once
 * with an MSZIP cabinet, so both decoders must give the same results. Several cases change a
 * prepared cabinet's bytes in memory, write the result to the temporary folder, extract it and
 * compare names, contents, times or attributes.
 */
#include "updater/install/CabExtract.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>

namespace quelo::test {
namespace {

// The result is a path relative to the destination, and an empty one means refusal. Leading dots
// and slashes are dropped first, so "..\..\x.txt" becomes "x.txt". In "bin\..\..\x.txt" nothing
// can be dropped at the front, the ".." remains as a part of the path and the name is refused.
// Colons, device names and empty parts are refused as well.
TEST(StagedMemberPath, KeepsPlainPathsDropsLeadingDotsAndRefusesEscapes)
{
    const struct {
        const wchar_t* stored;
        const wchar_t* expected; // empty: refused
    } cases[] = {
        {L"a.dll", L"a.dll"},
        {L".\\bin\\a.dll", L"bin\\a.dll"},
        {L"\\top.txt", L"top.txt"},
        {L"..\\..\\x.txt", L"x.txt"}, // only leading dots and backslashes, as stored
        {L"\\\\server\\share\\x", L"server\\share\\x"},
        {L"/abs/x.txt", L"abs\\x.txt"},
        {L".hidden", L"hidden"},
        {L"bin\\..\\..\\x.txt", L""},
        {L"bin/../../x.txt", L""},
        {L"a\\..", L""},
        {L"C:\\Windows\\x.txt", L""},
        {L"C:x.txt", L""},
        {L"bin\\x.txt:stream", L""},
        {L"CON", L""},
        {L"bin\\aux.txt", L""},
        {L"bin\\\\x.txt", L""},
        {L"bin\\", L""},
        {L"..", L""},
        {L".\\", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(StagedMemberPath(c.stored), c.expected) << narrow(c.stored);
}

// The parameter selects the cabinet: false for stored data, true for MSZIP.
class CabExtract : public ::testing::TestWithParam<bool> {
protected:
    TempFolder temp{L"cab"};
};

TEST_P(CabExtract, DottedMemberGoesIntoItsSubFolderWithItsLocalTime)
{
    const std::wstring dest = temp / L"stage\\";
    ASSERT_TRUE(::CreateDirectoryW(dest.c_str(), nullptr));
    // Starts at a value that no extraction can yield, so the 2 below must have been written by the
    // call.
    int count = -1;
    ASSERT_TRUE(ExtractFiles(cabinetPath("dotted", GetParam()), dest.c_str(), &count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(filesUnder(dest), (std::vector<std::wstring>{L"bin\\a.dll", L"top.txt"}));
    EXPECT_EQ(readFileOrEmpty(dest + L"bin\\a.dll"), "library bytes\n");

    // Stored as 2021-03-04 12:00:00 local time: the file carries that moment in UTC.
    SYSTEMTIME local{2021, 3, 4, 4, 12, 0, 0, 0}, utc{};
    // A null zone means the machine's current one, so the expected time is right wherever the test
    // runs. The 4 after the month in the initializer is the day of the week, a Thursday.
    ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    FILETIME expected{};
    ASSERT_TRUE(::SystemTimeToFileTime(&utc, &expected));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW((dest + L"bin\\a.dll").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(::CompareFileTime(&data.ftLastWriteTime, &expected), 0);
    // The cabinet stores one time for each member, and it is applied as both creation and last
    // write time.
    EXPECT_EQ(::CompareFileTime(&data.ftCreationTime, &expected), 0);
}

TEST_P(CabExtract, ReadOnlyAppliedOtherBitsMasked)
{
    // Read-only, archive and the execute-after-extraction bit (0x40): only the first two stay.
    const std::string cab = setCabMemberAttributes(cabinetBytes("dotted", GetParam()), "top.txt", 0x61);
    ASSERT_FALSE(cab.empty());
    ASSERT_TRUE(writeFile(temp / L"attr.cab", cab));
    ASSERT_TRUE(ExtractFiles(temp / L"attr.cab", temp.path().c_str(), nullptr));
    const DWORD a = ::GetFileAttributesW((temp / L"top.txt").c_str());
    // The stored 0x61 is 0x40 + 0x20 + 0x01, and 0x21 must remain. The mask 0x67 also covers the
    // hidden and system bits, which must be clear, and ignores bits that the file system may add.
    EXPECT_EQ(a & 0x67, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    ::SetFileAttributesW((temp / L"top.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_P(CabExtract, UnicodeDestinationFolder)
{
    const std::wstring dest = temp / L"\u65b0\u7248\u672c \u00e9\\";
    ASSERT_TRUE(::CreateDirectoryW(dest.c_str(), nullptr));
    // The cabinet itself also lies under a non-ANSI name.
    ASSERT_TRUE(writeFile(temp / L"\u5305.cab", cabinetBytes("dotted", GetParam())));
    ASSERT_TRUE(ExtractFiles(temp / L"\u5305.cab", dest.c_str(), nullptr));
    EXPECT_EQ(readFileOrEmpty(dest + L"top.txt"), "top file\n");
}

TEST_P(CabExtract, MemberNameInUtf8)
{
    // Stored as UTF-8 with the cabinet's UTF-8 name bit (0x80) set.
    const std::string name = "\xe4\xb8\xad\xe6\x96\x87.txt";
    std::string cab = renameCabMember(cabinetBytes("dotted", GetParam()), "top.txt", name);
    // Renaming has to come first, since the member is looked up here by its new name. 0xA0 is the
    // UTF-8 name bit 0x80 plus the archive bit 0x20.
    cab = setCabMemberAttributes(cab, name, 0xA0);
    ASSERT_FALSE(cab.empty());
    ASSERT_TRUE(writeFile(temp / L"utf8.cab", cab));
    // The "out" folder does not exist yet; extraction has to create it.
    ASSERT_TRUE(ExtractFiles(temp / L"utf8.cab", (temp / L"out\\").c_str(), nullptr));
    EXPECT_EQ(readFileOrEmpty(temp / L"out\\\u4e2d\u6587.txt"), "top file\n");
}

TEST_P(CabExtract, NoDestinationMeansCurrentDirectory)
{
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW(temp.path().c_str()));
    // The current directory belongs to the whole process. The result is kept and the old directory
    // restored before the assertion, so a failure cannot leave later tests in the temporary
    // folder.
    const bool ok = ExtractFiles(cabinetPath("dotted", GetParam()), nullptr, nullptr);
    ::SetCurrentDirectoryW(previous);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(exists(temp / L"bin\\a.dll"));
}

TEST_P(CabExtract, NotACabinetOrMissingFails)
{
    ASSERT_TRUE(writeFile(temp / L"text.cab", std::string("this is not a cabinet at all\n")));
    int count = 7;
    EXPECT_FALSE(ExtractFiles(temp / L"text.cab", temp.path().c_str(), &count));
    EXPECT_FALSE(ExtractFiles(temp / L"missing.cab", temp.path().c_str(), &count));
    // A call that fails before extracting leaves the caller's count as it was.
    EXPECT_EQ(count, 7);
    // A cabinet cut in the middle of its data.
    const std::string cab = cabinetBytes("dotted", GetParam());
    // Only the last 8 bytes are missing, so the header is still intact and the fault shows up in
    // the data.
    ASSERT_TRUE(writeFile(temp / L"cut.cab", cab.substr(0, cab.size() - 8)));
    EXPECT_FALSE(ExtractFiles(temp / L"cut.cab", (temp / L"out\\").c_str(), &count));
}

TEST_P(CabExtract, LongTargetPathsAreWritten)
{
    std::wstring dest = temp.path();
    // Six folders of 40 characters and a backslash add 246 characters to the temporary path, which
    // the next assertion requires to exceed MAX_PATH.
    for (int i = 0; i < 6; ++i) dest += std::wstring(40, static_cast<wchar_t>(L'a' + i)) + L"\\";
    ASSERT_GT(dest.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(ExtractFiles(cabinetPath("dotted", GetParam()), dest.c_str(), nullptr));
    EXPECT_EQ(readFileOrEmpty(L"\\\\?\\" + dest + L"bin\\a.dll"), "library bytes\n");
    removeTree(L"\\\\?\\" + temp.path() + std::wstring(40, L'a'));
}

INSTANTIATE_TEST_SUITE_P(StoredAndMszip, CabExtract, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "mszip" : "stored"; });

} // namespace
} // namespace quelo::test
