// The two current-version rules of "Launcher.xml" side by side: the updater's takes the
// largest Index whatever Enable says, the product launcher's skips disabled entries.
#include "installstate/LauncherConfig.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>

using namespace quelo;

namespace {

VersionEntry entry(const wchar_t* no, int index, int enable = 1)
{
    VersionEntry e;
    e.No = no;
    e.queloPath = no;
    e.Index = index;
    e.Enable = enable;
    return e;
}

std::wstring noOf(const VersionEntry* e)
{
    return e ? e->No : L"(none)";
}

TEST(CurrentVersionRules, TheUpdaterIgnoresEnableTheLauncherSkipsDisabledEntries)
{
    const struct {
        const char* what;
        std::vector<VersionEntry> entries;
        const wchar_t* updater;
        const wchar_t* launcher;
    } cases[] = {
        {"largest Index", {entry(L"a", 1), entry(L"b", 3), entry(L"c", 2)}, L"b", L"b"},
        {"first of equal ones", {entry(L"a", 2), entry(L"b", 2)}, L"a", L"a"},
        {"largest disabled", {entry(L"a", 1), entry(L"b", 2, 0)}, L"b", L"a"},
        {"only disabled", {entry(L"a", 1, 0)}, L"a", L"(none)"},
        {"Index -1 and below never", {entry(L"a", -1), entry(L"b", -5)}, L"(none)", L"(none)"},
        {"Index 0 counts", {entry(L"a", 0), entry(L"b", -1)}, L"a", L"a"},
        {"no entries", {}, L"(none)", L"(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(noOf(updaterCurrentVersion(c.entries)), c.updater);
        EXPECT_EQ(noOf(launcherCurrentVersion(c.entries)), c.launcher);
    }
}

TEST(LauncherConfigFile, WrittenEntriesReadBackWithTheirFoldersAndTheRulesAgreeOnTheFile)
{
    test::TempFolder root{L"lcf"};
    ASSERT_TRUE(createFolderTree(root / L"5.0\\"));
    ASSERT_TRUE(createFolderTree(root / L"版本 5.1\\"));
    std::vector<VersionEntry> written = {entry(L"版本 5.1", 2), entry(L"5.0", 1), entry(L"gone", 9)};
    written.push_back(entry(L"x", 8));
    written.back().queloPath = L"..\\x";
    ASSERT_TRUE(WriteLauncherConfig(launcherConfigPath(root.path()), written));

    const LauncherConfigFile read = ReadLauncherConfig(root.path());
    ASSERT_TRUE(read.read);
    ASSERT_EQ(read.entries.size(), 2u) << "the entry whose folder is gone and the one outside the root are dropped";
    EXPECT_EQ(read.entries[0].No, L"版本 5.1");
    EXPECT_EQ(read.entries[1].No, L"5.0");
    EXPECT_EQ(read.refusedPaths, std::vector<std::wstring>{L"..\\x"});
    EXPECT_EQ(noOf(updaterCurrentVersion(read.entries)), L"版本 5.1");
    EXPECT_EQ(noOf(launcherCurrentVersion(read.entries)), L"版本 5.1");

    EXPECT_FALSE(ReadLauncherConfig(root / L"5.0\\").read) << "no file";
}

} // namespace
