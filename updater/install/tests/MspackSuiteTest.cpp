// libmspack's own test cabinets (from its Debian source package) run through ExtractFiles as
// a peer's test suite: each valid cabinet extracts to the files listed for it, each broken
// one fails without a crash and without writing anything outside the staging folder.
#include "common/Md5.h"
#include "common/FolderTree.h"
#include "common/Path.h"
#include "updater/install/CabExtract.h"
#include "updater/install/tests/InstallFixture.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace quelo::test {
namespace {

// Ends in a backslash, so callers append a cabinet name directly.
std::wstring suiteFolder()
{
    return unixToWindowsPath(QUELO_MSPACK_CABS) + L"\\";
}

struct Expected {
    std::wstring name;
    size_t size;
    const char* md5; // null: size only
};

// The members as listed by an independent reader (gcab -l), and their MD5 where gcab could
// extract them too.
const std::map<std::wstring, std::vector<Expected>>& validCabinets()
{
    // The keys also decide what counts as broken: the second test expects failure from each
    // cabinet in the folder that has no row here. A new valid cabinet therefore needs its row
    // before it is added to the suite.
    static const std::map<std::wstring, std::vector<Expected>> m = {
        {L"normal_2files_1folder.cab",
         {{L"hello.c", 77, "c2535936b8908b1f8a28b7724a2c2045"},
          {L"welcome.c", 74, "67c981a019c21f3f4bb8f92efe4d95a1"}}},
        {L"normal_2files_2folders.cab",
         {{L"lzx1.txt", 23, "67c5cd73e661fa667b8de3d8a5f6f3bf"},
          {L"lzx2.txt", 28, "5182c12627058cf1afd4e6ce8f10d635"},
          {L"mszip1.txt", 31, "59571918d5be925ad8aec9f5d7369cf5"},
          {L"mszip2.txt", 36, "cb18e329a9effc70aa07a7061844b584"}}},
        {L"mszip_lzx_qtm.cab",
         {{L"lzx.txt", 187, "703474293b614e7110b3eb8ac2762b53"},
          {L"mszip.txt", 57, "940cba86658fbceb582faecd2b5975d1"},
          {L"qtm.txt", 59, nullptr}}},
        {L"normal_255c_filename.cab", {{std::wstring(50 * 5, L'?') + L"!.txt", 7, nullptr}}},
        {L"reserve_---.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_--D.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_-F-.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_-FD.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_H--.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_H-D.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_HF-.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
        {L"reserve_HFD.cab", {{L"test1.txt", 5, nullptr}, {L"test2.txt", 5, nullptr}}},
    };
    return m;
}

// A question mark in the table marks the long name, since Windows file names cannot contain one.
// The result is 50 times "Hello" plus "!.txt", 250 + 5 = 255 characters; other names pass through
// unchanged.
std::wstring expectedName(const std::wstring& n)
{
    if (n.find(L'?') == std::wstring::npos) return n;
    std::wstring hello;
    for (int i = 0; i < 50; ++i) hello += L"Hello";
    return hello + L"!.txt";
}

std::vector<std::wstring> suiteCabinets()
{
    std::vector<std::wstring> names;
    WalkOptions topOnly;
    // Cabinets in sub-folders are not part of the run.
    topOnly.recursive = false;
    topOnly.pattern = L"*.cab";
    walkFolder(
        suiteFolder(),
        [&](const FolderEntry& entry) {
            names.push_back(entry.name);
            return WalkStep::Continue;
        },
        topOnly);
    std::sort(names.begin(), names.end());
    return names;
}

size_t fileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA a{};
    // The largest `size_t` stands for a file that cannot be queried. It equals no size in the
    // table, so a missing file fails the size check.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return static_cast<size_t>(-1);
    // The low 32 bits are enough for files below 4 GB.
    return a.nFileSizeLow;
}

TEST(MspackSuite, ValidCabinetsExtractToTheirFiles)
{
    const auto all = suiteCabinets();
    // Without this check a folder that was never filled would show up as a missing first cabinet,
    // with no hint how to get the files.
    ASSERT_FALSE(all.empty()) << "no cabinets in " << narrow(suiteFolder()) << " (scripts/fetch-mspack-cabinets.sh)";
    for (const auto& [cab, expected] : validCabinets()) {
        SCOPED_TRACE(narrow(cab));
        ASSERT_NE(std::find(all.begin(), all.end(), cab), all.end());
        // A new folder for each cabinet, so files left by one cannot satisfy the check of the
        // next.
        TempFolder temp(L"mspv");
        const std::wstring stage = temp / L"stage\\";
        ASSERT_TRUE(::CreateDirectoryW(stage.c_str(), nullptr));
        // No extraction can give -1 as its count, so the comparison below shows that the value was
        // really written.
        int count = -1;
        EXPECT_TRUE(ExtractFiles(suiteFolder() + cab, stage.c_str(), &count));
        EXPECT_EQ(count, static_cast<int>(expected.size()));
        std::vector<std::wstring> want;
        for (const auto& e : expected) want.push_back(expectedName(e.name));
        std::sort(want.begin(), want.end());
        // Comparing the whole sorted lists catches surplus files as well as missing ones.
        EXPECT_EQ(filesUnder(stage), want);
        for (const auto& e : expected) {
            const std::wstring file = stage + expectedName(e.name);
            EXPECT_EQ(fileSize(file), e.size) << narrow(e.name);
            if (e.md5) {
                EXPECT_EQ(narrow(Md5OfFile(file)), e.md5) << narrow(e.name);
            }
        }
    }
}

TEST(MspackSuite, BrokenCabinetsFailCleanlyInsideTheStagingFolder)
{
    const auto all = suiteCabinets();
    // There must be more cabinets than valid ones, or the loop below could pass without trying a
    // broken one.
    ASSERT_GT(all.size(), validCabinets().size());
    int broken = 0;
    for (const auto& cab : all) {
        if (validCabinets().count(cab)) continue;
        SCOPED_TRACE(narrow(cab));
        ++broken;
        TempFolder temp(L"mspb");
        // Three levels deep, so that a member name climbing out by up to three ".." parts still
        // lands under `temp`, where the check below sees it. A member "..\..\..\x" would show up
        // as "x", without the staging prefix.
        const std::wstring stage = temp / L"a\\b\\stage\\";
        ASSERT_TRUE(createFolderTree(stage));
        int count = -1;
        EXPECT_FALSE(ExtractFiles(suiteFolder() + cab, stage.c_str(), &count));
        // A failed extraction must leave the caller's count as it was.
        EXPECT_EQ(count, -1);
        // Files inside the staging folder are allowed, since a cabinet may break after some
        // members were written.
        for (const auto& f : filesUnder(temp.path()))
            EXPECT_EQ(f.rfind(L"a\\b\\stage\\", 0), 0u) << "written outside the staging folder: " << narrow(f);
    }
    EXPECT_GT(broken, 0);
}

} // namespace
} // namespace quelo::test
