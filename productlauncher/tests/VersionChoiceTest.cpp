// The launcher's choice of the version folder from "Launcher.xml".
#include "productlauncher/VersionChoice.h"
#include "common/Path.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>

using namespace quelo;

namespace {

// One set of entries for "Launcher.xml" and the folder that must win. The entries go inside a
// LauncherInfo element which the test itself writes, so they carry no root of their own.
struct ChoiceCase {
    const char* name;
    const char* entries;   // VersionInfo elements; the folders a, b and c exist
    const wchar_t* chosen; // expected folder name, empty for the root
};

class VersionChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(VersionChoice, PicksTheLargestUsableEnabledIndex)
{
    test::TempFolder root(L"vc");
    // Only these three folders exist under the root, so a path such as 'gone' names nothing.
    for (const wchar_t* f : {L"a", L"b", L"c"}) ASSERT_TRUE(createFolderTree(root / f));
    // A plain file whose name exists, for the case that tells a folder from something that is
    // merely there.
    ASSERT_TRUE(test::writeFile(root / L"afile", "not a folder"));
    ASSERT_TRUE(test::writeFile(root / L"Launcher.xml", std::string("<?xml version=\"1.0\" ?>\n<LauncherInfo>\n") +
                                                            GetParam().entries + "</LauncherInfo>"));
    const std::wstring chosen = GetParam().chosen;
    // The result is a full path ending in a backslash: for L"b" it is the root followed by "b\".
    // An empty `chosen` stands for the root itself, which already ends in one.
    EXPECT_EQ(launcher::chooseVersionFolder(root.path()), chosen.empty() ? root.path() : root.path() + chosen + L"\\");
}

// Where an entry must be skipped beside a usable one, it has the larger Index, such as 9 against
// 1, so it would win if its check were lost. The two Index cases mark the lower edge: -1 falls
// back to the root, 0 is still chosen. EqualIndexFirstInFile puts 'b' before 'a', so neither name
// order nor taking the last entry gives the right answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionChoice,
    ::testing::Values(
        ChoiceCase{"Largest",
                   "<VersionInfo No='a' queloPath='a' Enable='1' Index='1'/><VersionInfo No='b' queloPath='b' "
                   "Enable='1' Index='2'/>",
                   L"b"},
        ChoiceCase{"DisabledLargestSkipped",
                   "<VersionInfo queloPath='c' Enable='0' Index='3'/><VersionInfo queloPath='a' Enable='1' "
                   "Index='1'/><VersionInfo queloPath='b' Enable='1' Index='2'/>",
                   L"b"},
        ChoiceCase{"MissingEnableIsDisabled",
                   "<VersionInfo queloPath='c' Index='3'/><VersionInfo queloPath='a' Enable='1' Index='1'/>", L"a"},
        ChoiceCase{"AnyNonZeroEnable",
                   "<VersionInfo queloPath='c' Enable='2' Index='3'/><VersionInfo queloPath='a' Enable='1' Index='1'/>",
                   L"c"},
        ChoiceCase{"EqualIndexFirstInFile",
                   "<VersionInfo queloPath='b' Enable='1' Index='2'/><VersionInfo queloPath='a' Enable='1' Index='2'/>",
                   L"b"},
        ChoiceCase{
            "MissingFolderSkipped",
            "<VersionInfo queloPath='gone' Enable='1' Index='9'/><VersionInfo queloPath='a' Enable='1' Index='1'/>",
            L"a"},
        ChoiceCase{"EmptyPathNotUsable",
                   "<VersionInfo queloPath='' Enable='1' Index='9'/><VersionInfo queloPath='a' Enable='1' Index='1'/>",
                   L"a"},
        ChoiceCase{"MinusOneNotUsable", "<VersionInfo queloPath='b' Enable='1' Index='-1'/>", L""},
        ChoiceCase{"IndexZeroUsable", "<VersionInfo queloPath='b' Enable='1' Index='0'/>", L"b"},
        ChoiceCase{"OnlyDisabled", "<VersionInfo queloPath='a' Enable='0' Index='2'/>", L""},
        ChoiceCase{"NoEntries", "", L""},
        ChoiceCase{"EscapedName", "<VersionInfo queloPath='&#97;' Enable='1' Index='1'/>", L"a"},
        // Names that would leave the root (the folders exist: the root's parent), and a file.
        ChoiceCase{
            "ParentSkipped",
            "<VersionInfo queloPath='..' Enable='1' Index='9'/><VersionInfo queloPath='a' Enable='1' Index='1'/>",
            L"a"},
        ChoiceCase{"ClimbingPathSkipped",
                   "<VersionInfo queloPath='b\\..\\..' Enable='1' Index='9'/><VersionInfo queloPath='a' Enable='1' "
                   "Index='1'/>",
                   L"a"},
        ChoiceCase{"DotSkipped",
                   "<VersionInfo queloPath='.' Enable='1' Index='9'/><VersionInfo queloPath='a' Enable='1' Index='1'/>",
                   L"a"},
        ChoiceCase{
            "FileSkipped",
            "<VersionInfo queloPath='afile' Enable='1' Index='9'/><VersionInfo queloPath='a' Enable='1' Index='1'/>",
            L"a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step leaves the folder 'a' in place, so a result of the root comes from the file's state
// and not from a lack of folders.
TEST(VersionChoiceFile, MissingOrBrokenFileMeansTheRoot)
{
    test::TempFolder root(L"vcb");
    ASSERT_TRUE(createFolderTree(root / L"a"));
    // No "Launcher.xml" has been written yet.
    EXPECT_EQ(launcher::chooseVersionFolder(root.path()), root.path());
    // The entry is complete and usable, but LauncherInfo is never closed. A reader that kept what
    // it had parsed before the error would choose 'a'.
    ASSERT_TRUE(
        test::writeFile(root / L"Launcher.xml", "<LauncherInfo><VersionInfo queloPath='a' Enable='1' Index='1'/>"));
    EXPECT_EQ(launcher::chooseVersionFolder(root.path()), root.path());
    // This text is well formed; only the name of its root element is wrong, so the entry inside
    // must not count.
    ASSERT_TRUE(
        test::writeFile(root / L"Launcher.xml", "<Other><VersionInfo queloPath='a' Enable='1' Index='1'/></Other>"));
    EXPECT_EQ(launcher::chooseVersionFolder(root.path()), root.path());
}

} // namespace
