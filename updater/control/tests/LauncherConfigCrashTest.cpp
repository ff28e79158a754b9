// A process that dies while it rewrites "Launcher.xml" leaves a configuration the product can
// still start from: the previous one or the new one, never a cut or empty file.
#include "LauncherConfigSample.h"
#include "common/FolderTree.h"
#include "updater/control/CUpdateUtils.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <random>

using namespace quelo;

namespace {

// The root as one command-line argument (a backslash before the closing quote would escape it).
std::wstring quoted(const test::TempFolder& f)
{
    return L"\"" + f.path().substr(0, f.path().size() - 1) + L"\"";
}

const std::string kPrevious = "<?xml version=\"1.0\" ?>\n<LauncherInfo>\n"
                              "<VersionInfo No=\"5.1\" queloPath=\"5.1\" Enable=\"1\" First=\"0\" Index=\"1\"/>\n"
                              "</LauncherInfo>";

TEST(LauncherConfigCrash, EndingBetweenWritingAndReplacingKeepsThePreviousConfiguration)
{
    test::TempFolder root(L"lcc");
    ASSERT_TRUE(CreateDirectoryW((root / L"5.1").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root / L"9.9").c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(root / L"Launcher.xml", kPrevious));

    EXPECT_EQ(test::runProcess(test::binPath(L"launcherconfig_writer.exe"), quoted(root) + L" die"), 9u);
    EXPECT_EQ(test::readFileOrEmpty(root / L"Launcher.xml"), kPrevious);
    // The interrupted save left its complete temporary file behind.
    EXPECT_EQ(test::namesIn(root.path()).size(), 4u);
    CUpdateUtils utils;
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    std::wstring no, folder;
    EXPECT_TRUE(utils.GetCurrentVersion(no, folder));
    EXPECT_EQ(no, L"5.1");

    // Without the interruption the same run records the new version, and removes what the
    // interrupted save left.
    EXPECT_EQ(test::runProcess(test::binPath(L"launcherconfig_writer.exe"), quoted(root) + L" once"), 0u);
    EXPECT_EQ(test::namesIn(root.path()), (std::set<std::wstring>{L"5.1", L"9.9", L"Launcher.xml"}));
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    EXPECT_TRUE(utils.GetCurrentVersion(no, folder));
    EXPECT_EQ(no, L"9.9");
}

TEST(LauncherConfigCrash, KilledAtRandomMomentsOfRewritingTheFileIsAlwaysWhole)
{
    test::TempFolder root(L"lck");
    ASSERT_TRUE(test::writeFile(root / L"Launcher.xml", kPrevious));
    const std::string a = WideToUtf8(LauncherConfigText(test::sampleEntries(L'a')));
    const std::string b = WideToUtf8(LauncherConfigText(test::sampleEntries(L'b')));
    std::mt19937 random(12345);
    // Rounds go on until a few kills met a rewrite in progress (how often one does depends on
    // the machine's speed), with at least 12 rounds and a bound on the run's length.
    int cutMidway = 0;
    for (int round = 0; round < 100 && (round < 12 || cutMidway < 3); ++round) {
        const std::wstring flag = root / (L"started" + std::to_wstring(round));
        test::Process writer;
        ASSERT_TRUE(test::startProcess(test::binPath(L"launcherconfig_writer.exe"),
                                       quoted(root) + L" loop \"" + flag + L"\"", writer));
        ASSERT_TRUE(test::waitFor([&] { return GetFileAttributesW(flag.c_str()) != INVALID_FILE_ATTRIBUTES; }));
        Sleep(random() % 40);
        writer.terminate();
        const std::string now = test::readFileOrEmpty(root / L"Launcher.xml");
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        // Count how often a rewrite was under way when the process ended.
        WalkOptions temporaries;
        temporaries.recursive = false;
        temporaries.pattern = L"Launcher.xml.*.tmp";
        bool found = false;
        walkFolder(
            root.path(),
            [&](const FolderEntry& entry) {
                found = true;
                DeleteFileW(entry.path.c_str());
                return WalkStep::Continue;
            },
            temporaries);
        if (found) ++cutMidway;
    }
    // The kills must have met rewrites in progress, or the test shows nothing.
    EXPECT_GT(cutMidway, 0);
}

} // namespace
