// The launcher configuration as the updater reads, arranges and writes it, on real folders.
#include "updater/control/CUpdateUtils.h"
#include "common/Handle.h"
#include "updater/control/LegacyLayoutFiles.h"
#include "updater/base/UpdateLog.h"
#include "common/AtomicFile.h"
#include "common/FolderTree.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <set>

using namespace quelo;
using quelo::test::exists;
using quelo::test::namesIn;

namespace {

// Gives each test its own root and a separate log folder, so the log file does not turn up when a
// test lists the root. Tests that just need the root set call loadConfig as well and ignore the
// false it returns for a missing file.
class LauncherConfig : public ::testing::Test {
protected:
    // A log of the test's own: the process-wide log is started afresh in its folder.
    void SetUp() override { UpdateLog::instance().reopenIn(logs.path()); }

    // A version folder with one file in it.
    void version(const std::wstring& name)
    {
        // A failed ASSERT here leaves this helper, not the test that called it. The module file
        // inside lets a test tell an untouched folder from one that was emptied or created anew; a
        // nested name such as "nested\5.0" works because the whole tree is created.
        ASSERT_TRUE(createFolderTree(root / name));
        ASSERT_TRUE(test::writeFile(root / (name + L"\\quelomainframe.dll"), "module"));
    }
    void config(const std::string& text) { ASSERT_TRUE(test::writeFile(root / L"Launcher.xml", text)); }
    std::string configBytes() { return test::readFileOrEmpty(root / L"Launcher.xml"); }
    std::wstring log() { return test::readUtf16File(logs / L"Update.log"); }

    test::TempFolder root{L"lc"};
    test::TempFolder logs{L"lclog"};
    CUpdateUtils utils;
};

std::string line(const char* no, const char* path, int enable, int first, int index)
{
    // Values go in as given, so a caller whose text needs escaping passes it already escaped. The
    // attribute order and the closing line feed are those saveConfig writes, and since the same
    // function builds input files too, a test can compare whole files byte by byte.
    return std::string("<VersionInfo No=\"") + no + "\" queloPath=\"" + path + "\" Enable=\"" + std::to_string(enable) +
           "\" First=\"" + std::to_string(first) + "\" Index=\"" + std::to_string(index) + "\"/>\n";
}
const std::string kHead = "<?xml version=\"1.0\" ?>\n<LauncherInfo>\n";
const std::string kTail = "</LauncherInfo>";

TEST_F(LauncherConfig, LoadKeepsEntriesWhoseFolderExistsInFileOrder)
{
    version(L"5.0");
    version(L"5.1");
    // Single quotes, CR LF line ends, an unknown element and absent attributes are accepted. The
    // entry "gone" has the largest Index but no folder 4.9, so two of the three entries remain,
    // 5.1 before 5.0 as in the file.
    config("<?xml version=\"1.0\"?>\r\n<LauncherInfo>\r\n"
           "  <VersionInfo No='5.1' queloPath='5.1' Enable='1' First='0' Index='2'/>\r\n"
           "  <VersionInfo No='gone' queloPath='4.9' Enable='1' First='0' Index='9'/>\r\n"
           "  <Other/>\r\n"
           "  <VersionInfo No='5.0' queloPath='5.0'/>\r\n"
           "</LauncherInfo>");
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    EXPECT_EQ(utils.configPath(), root / L"Launcher.xml");
    ASSERT_EQ(utils.entries().size(), 2u);
    EXPECT_EQ(utils.entries()[0].No, L"5.1");
    EXPECT_EQ(utils.entries()[0].Index, 2);
    EXPECT_EQ(utils.entries()[0].Enable, 1);
    // Missing numbers read as 0.
    EXPECT_EQ(utils.entries()[1].No, L"5.0");
    EXPECT_EQ(utils.entries()[1].Index, 0);
    EXPECT_EQ(utils.entries()[1].Enable, 0);
    EXPECT_EQ(utils.entries()[1].First, 0);
    EXPECT_FALSE(utils.legacyFlag());
}

TEST_F(LauncherConfig, RootWithoutTrailingBackslashIsCompleted)
{
    version(L"5.1");
    config(kHead + line("5.1", "5.1", 1, 0, 1) + kTail);
    std::wstring bare = root.path();
    // TempFolder's path ends with a backslash, and `bare` is the same path without it. root() must
    // come back with the backslash, and the folder from GetCurrentVersion ends with one as well.
    bare.pop_back();
    ASSERT_TRUE(utils.loadConfig(bare.c_str()));
    EXPECT_EQ(utils.root(), root.path());
    std::wstring no, folder;
    EXPECT_TRUE(utils.GetCurrentVersion(no, folder));
    EXPECT_EQ(folder, root / L"5.1\\");
}

struct BadFileCase {
    const char* name;
    const char* text; // nullptr: no file
};

class LauncherConfigBadFile : public LauncherConfig, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(LauncherConfigBadFile, GivesNoEntriesAndKeepsTheLegacyFlag)
{
    version(L"5.1");
    if (GetParam().text) {
        config(GetParam().text);
    }
    EXPECT_FALSE(utils.loadConfig(root.path().c_str()));
    EXPECT_TRUE(utils.entries().empty());
    EXPECT_TRUE(utils.legacyFlag());
    EXPECT_NE(log().find(L"CUpdateUtils::loadConfig create file fail!"), std::wstring::npos);
}

// NotWellFormed lacks the closing root element, OtherRoot is well formed but its root element has
// another name, and Empty is a file of zero bytes. All four end in the same log text and the same
// flag. The name becomes part of the test's name, so it may hold letters and digits but no blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherConfigBadFile,
    ::testing::Values(BadFileCase{"Missing", nullptr},
                      BadFileCase{"NotWellFormed", "<LauncherInfo><VersionInfo No='5.1' queloPath='5.1' Index='1'/>"},
                      BadFileCase{"OtherRoot",
                                  "<Launcher><VersionInfo No='5.1' queloPath='5.1' Index='1'/></Launcher>"},
                      BadFileCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct CurrentCase {
    const char* name;
    const char* file;  // entries, all with existing folders a, b, c
    const wchar_t* no; // expected current No, empty for none
};

class LauncherConfigCurrent : public LauncherConfig, public ::testing::WithParamInterface<CurrentCase> {};

TEST_P(LauncherConfigCurrent, LargestIndexWinsFirstOfEqualOnesAndEnableIsIgnored)
{
    version(L"a");
    version(L"b");
    version(L"c");
    config(kHead + GetParam().file + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    std::wstring no, folder;
    const bool found = utils.GetCurrentVersion(no, folder);
    EXPECT_EQ(no, GetParam().no);
    // The expected `found` follows from the expected No: an empty one means no current version.
    // Then the legacy flag must be up although loadConfig succeeded, and `folder` stays empty.
    // Building the folder from `no` works because No and queloPath are the same in these cases.
    EXPECT_EQ(found, !std::wstring(GetParam().no).empty());
    EXPECT_EQ(utils.legacyFlag(), !found);
    EXPECT_EQ(folder, found ? root.path() + no + L"\\" : std::wstring());
}

// With Index 1, 3 and 2 the middle entry b wins; with 2 and 2 the earlier entry b wins over a, so
// the name does not decide a tie. Index 0 is enough to be current, while -1 and -5 are not, even
// when no other entry competes. Enable 0 does not stop c, whose Index 2 beats 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherConfigCurrent,
    ::testing::Values(
        CurrentCase{"Largest",
                    "<VersionInfo No='a' queloPath='a' Index='1'/><VersionInfo No='b' queloPath='b' "
                    "Index='3'/><VersionInfo No='c' queloPath='c' Index='2'/>",
                    L"b"},
        CurrentCase{"EqualIndexFirstWins",
                    "<VersionInfo No='b' queloPath='b' Index='2'/><VersionInfo No='a' queloPath='a' Index='2'/>", L"b"},
        CurrentCase{"DisabledStillCurrent",
                    "<VersionInfo No='a' queloPath='a' Enable='1' Index='1'/><VersionInfo No='c' queloPath='c' "
                    "Enable='0' Index='2'/>",
                    L"c"},
        CurrentCase{"IndexZeroCounts", "<VersionInfo No='a' queloPath='a' Index='0'/>", L"a"},
        CurrentCase{"MinusOneNever",
                    "<VersionInfo No='a' queloPath='a' Index='-1'/><VersionInfo No='b' queloPath='b' Index='-5'/>",
                    L""},
        CurrentCase{"NoEntries", "", L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherConfig, CurrentFolderRemovedAfterLoadSetsTheLegacyFlag)
{
    version(L"5.1");
    config(kHead + line("5.1", "5.1", 1, 0, 1) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    ASSERT_FALSE(utils.legacyFlag());
    // Loading has already accepted the folder, so the failure below shows that GetCurrentVersion
    // looks at the disk again. It still hands out the No it found, so a caller must go by the
    // return value and not by a filled `no`.
    test::removeTree(root / L"5.1");
    std::wstring no, folder;
    EXPECT_FALSE(utils.GetCurrentVersion(no, folder));
    EXPECT_EQ(no, L"5.1");
    EXPECT_TRUE(utils.legacyFlag());
}

TEST_F(LauncherConfig, SetVersionEntryAppendsOrOnlyRenamesTheFolder)
{
    utils.loadConfig(root.path().c_str());
    // First and Index are the last two arguments. An Index of -1 for a new entry becomes 3, one
    // above the highest number ArrangeVersions gives out, so a fresh install ranks first.
    utils.SetVersionEntry(L"5.1", L"D:\\Apps\\Quelo\\5.1\\", 0, -1);
    utils.SetVersionEntry(L"5.2", L"D:/Apps/Quelo/v52//", 1, 7);
    utils.SetVersionEntry(L"5.1", L"D:\\Apps\\Quelo\\5.1b", 1, 9); // known No: only the folder changes
    utils.SetVersionEntry(L"5.2 ", L"x", 0, 0);                    // No is compared exactly
    ASSERT_EQ(utils.entries().size(), 3u);
    const auto& e = utils.entries();
    EXPECT_EQ(e[0].queloPath, L"5.1b");
    EXPECT_EQ(e[0].Index, 3);
    EXPECT_EQ(e[0].First, 0);
    EXPECT_EQ(e[0].Enable, 1);
    // The folder is the last part of the path: forward slashes split it too, and both trailing
    // ones are dropped.
    EXPECT_EQ(e[1].queloPath, L"v52");
    EXPECT_EQ(e[1].Index, 7);
    EXPECT_EQ(e[1].First, 1);
    EXPECT_EQ(e[2].No, L"5.2 ");
}

TEST_F(LauncherConfig, SaveWritesExactlyTheFileText)
{
    utils.loadConfig(root.path().c_str());
    utils.SetVersionEntry(L"5.1", root / L"5.1", 0, 2);
    utils.SetVersionEntry(L"_lc", root / L"_lc", 1, 1);
    ASSERT_TRUE(utils.saveConfig());
    // saveConfig does not check folders: both entries are written although neither 5.1 nor _lc was
    // created. That is also why the load below finds no entries in this file.
    EXPECT_EQ(configBytes(), kHead + line("5.1", "5.1", 1, 0, 2) + line("_lc", "_lc", 1, 1, 1) + kTail);

    CUpdateUtils empty;
    empty.loadConfig(root.path().c_str()); // no folders exist: no entries
    ASSERT_TRUE(empty.saveConfig());
    EXPECT_EQ(configBytes(), kHead + kTail);
}

TEST_F(LauncherConfig, SavedValuesAreEscapedAndReadBackUnchanged)
{
    // Quotes and angle brackets cannot be part of a Windows folder name, so they are tested in No,
    // and the folder name gets the ampersand and the apostrophe. Together the two cover the five
    // characters XML reserves.
    const std::wstring odd = L"5.1 \"R&D\" <beta>";
    const std::wstring folderName = L"R&D's";
    const std::wstring wide = L"\u7248\u672c5";
    ASSERT_TRUE(CreateDirectoryW((root / folderName).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root / wide).c_str(), nullptr));
    utils.loadConfig(root.path().c_str());
    utils.SetVersionEntry(odd, root / folderName, 0, 2);
    utils.SetVersionEntry(wide, root / wide, 0, 1);
    ASSERT_TRUE(utils.saveConfig());
    // The expected UTF-8 bytes are split before "5" because a hex escape takes as many hex digits
    // as follow: "\xAC5" would be read as one number and not as the byte AC and a 5.
    EXPECT_EQ(configBytes(), kHead + line("5.1 &quot;R&amp;D&quot; &lt;beta&gt;", "R&amp;D&apos;s", 1, 0, 2) +
                                 line("\xE7\x89\x88\xE6\x9C\xAC"
                                      "5",
                                      "\xE7\x89\x88\xE6\x9C\xAC"
                                      "5",
                                      1, 0, 1) +
                                 kTail);

    CUpdateUtils again;
    ASSERT_TRUE(again.loadConfig(root.path().c_str()));
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].No, odd);
    EXPECT_EQ(again.entries()[0].queloPath, folderName);
    EXPECT_EQ(again.entries()[1].No, wide);
}

TEST_F(LauncherConfig, SaveFailureIsLoggedAndReported)
{
    utils.loadConfig((root / L"no\\such\\folder").c_str());
    EXPECT_FALSE(utils.saveConfig());
    EXPECT_NE(log().find(L"CUpdateUtils::saveConfig create file fail!"), std::wstring::npos);
}

TEST_F(LauncherConfig, ThirdVersionPrunesTheOldestFolderAndRenumbers)
{
    version(L"5.0");
    version(L"5.1");
    version(L"5.2");
    config(kHead + line("5.0", "5.0", 1, 0, 1) + line("5.1", "5.1", 1, 0, 2) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    // The new version has no entry yet. It must come out above 5.1 with Index 2, 5.1 drops from 2
    // to 1, and 5.0 in third place loses both its entry and its folder: two versions are kept.
    ASSERT_TRUE(utils.SwitchToInstalledVersion(root / L"5.2\\"));
    EXPECT_EQ(configBytes(), kHead + line("5.2", "5.2", 1, 0, 2) + line("5.1", "5.1", 1, 0, 1) + kTail);
    EXPECT_FALSE(exists(root / L"5.0"));
    EXPECT_TRUE(exists(root / L"5.1\\quelomainframe.dll"));
    EXPECT_TRUE(exists(root / L"5.2\\quelomainframe.dll"));
    std::wstring no, folder;
    EXPECT_TRUE(utils.GetCurrentVersion(no, folder));
    EXPECT_EQ(no, L"5.2");
}

TEST_F(LauncherConfig, AnEntryWhoseFolderIsGoneVanishesAtTheNextInstall)
{
    version(L"5.1");
    version(L"5.2");
    config(kHead + line("4.0", "4.0", 1, 0, 1) + line("5.1", "5.1", 1, 0, 2) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    ASSERT_TRUE(utils.SwitchToInstalledVersion(root / L"5.2"));
    EXPECT_EQ(configBytes(), kHead + line("5.2", "5.2", 1, 0, 2) + line("5.1", "5.1", 1, 0, 1) + kTail);
}

TEST_F(LauncherConfig, ReinstallOfAListedVersionKeepsItsIndex)
{
    version(L"5.0");
    version(L"5.1");
    version(L"5.1-repaired");
    config(kHead + line("5.1", "5.1", 1, 0, 1) + line("5.0", "5.0", 1, 0, 2) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    // For a known No the -1 does not turn into 3: 5.1 keeps Index 1 and stays below 5.0 with 2.
    // The file then lists 5.0 first, since arranging sorts by Index, largest first.
    utils.SetVersionEntry(L"5.1", root / L"5.1-repaired", 0, -1);
    utils.ArrangeVersions();
    ASSERT_TRUE(utils.saveConfig());
    EXPECT_EQ(configBytes(), kHead + line("5.0", "5.0", 1, 0, 2) + line("5.1", "5.1-repaired", 1, 0, 1) + kTail);
}

TEST_F(LauncherConfig, SortIsStableForEqualIndexValues)
{
    for (auto v : {L"a", L"b", L"c", L"d"}) version(v);
    config(kHead + line("a", "a", 1, 0, 1) + line("b", "b", 1, 0, 5) + line("c", "c", 1, 0, 5) +
           line("d", "d", 1, 0, 5) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    // Sorted by falling Index the order is b, c, d, a. The three fives keep their file order, b
    // and c survive and are renumbered 2 and 1, and the folders of d and a are deleted here,
    // before anything is saved.
    utils.ArrangeVersions();
    ASSERT_EQ(utils.entries().size(), 2u);
    EXPECT_EQ(utils.entries()[0].No, L"b");
    EXPECT_EQ(utils.entries()[0].Index, 2);
    EXPECT_EQ(utils.entries()[1].No, L"c");
    EXPECT_EQ(utils.entries()[1].Index, 1);
    EXPECT_FALSE(exists(root / L"d"));
    EXPECT_FALSE(exists(root / L"a"));
}

TEST_F(LauncherConfig, PruningNeverDeletesOutsideTheRootOrAKeptVersion)
{
    version(L"5.1");
    version(L"5.2");
    // The root's parent ("..") and a second name for the current folder are listed with the
    // lowest ranks, so that they would be pruned; ".." is no folder name and is not even read.
    config(kHead + line("5.2", "5.2", 1, 0, 4) + line("5.1", "5.1", 1, 0, 3) + line("up", "..", 1, 0, 2) +
           line("alias", "5.2", 1, 0, 1) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    ASSERT_EQ(utils.entries().size(), 3u);
    // The alias with Index 1 ranks third and is pruned, but its folder 5.2 belongs to the current
    // version as well. Deleting by entry alone would destroy the version in use, so the folder
    // must be spared.
    utils.ArrangeVersions();
    EXPECT_EQ(utils.entries().size(), 2u);
    EXPECT_TRUE(exists(root / L"5.2\\quelomainframe.dll"));
    EXPECT_TRUE(exists(root / L"5.1\\quelomainframe.dll"));
    EXPECT_TRUE(exists(root.path()));
}

TEST_F(LauncherConfig, LegacyInstallIsConvertedIntoTheVersionLayout)
{
    // An old single-folder installation: the product's files, a data folder and the three
    // programs directly in the root, no Launcher.xml.
    const std::set<std::wstring> programs = {L"quelolauncher.exe", L"Quelo.exe", L"Uninstall.exe"};
    for (const auto& p : programs) ASSERT_TRUE(test::writeFile(root / p, "program"));
    ASSERT_TRUE(test::writeFile(root / L"quelomainframe.dll", "old module"));
    ASSERT_TRUE(test::writeFile(root / L"queloversion.dll", "old version"));
    ASSERT_TRUE(test::writeFile(root / L"mystuff.dat", "not on the list"));
    ASSERT_TRUE(CreateDirectoryW((root / L"skins").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root / L"skins\\blue").c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(root / L"skins\\blue\\skin.xml", "<skin/>"));
    ASSERT_TRUE(CreateDirectoryW((root / L".hidden").c_str(), nullptr));

    // The missing file makes the load fail and raises the legacy flag, so the switch below has an
    // old layout to convert.
    EXPECT_FALSE(utils.loadConfig(root.path().c_str()));
    EXPECT_TRUE(utils.legacyFlag());
    // The install run has put the new version into its folder.
    ASSERT_TRUE(CreateDirectoryW((root / L"5.1").c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(root / L"5.1\\quelomainframe.dll", "new module"));
    ASSERT_TRUE(utils.SwitchToInstalledVersion(root / L"5.1\\"));

    std::wstring rootName = root.path().substr(0, root.path().size() - 1);
    rootName = rootName.substr(rootName.find_last_of(L'\\') + 1);
    const std::wstring legacy = L"_" + rootName;
    EXPECT_EQ(utils.legacyTarget(), root.path() + legacy);
    // Comparing whole sets also catches what should not be there. The three programs end up both
    // in the root and in the legacy folder, while the other files and skins leave the root.
    // mystuff.dat goes along although it is not a listed name, and .hidden stays behind.
    EXPECT_EQ(namesIn(root.path()), (std::set<std::wstring>{L"5.1", legacy, L"quelolauncher.exe", L"Quelo.exe",
                                                            L"Uninstall.exe", L"Launcher.xml", L".hidden"}));
    EXPECT_EQ(namesIn(root / (legacy + L"\\")),
              (std::set<std::wstring>{L"quelolauncher.exe", L"Quelo.exe", L"Uninstall.exe", L"quelomainframe.dll",
                                      L"queloversion.dll", L"mystuff.dat", L"skins"}));
    EXPECT_EQ(test::readFileOrEmpty(root / (legacy + L"\\skins\\blue\\skin.xml")), "<skin/>");
    EXPECT_EQ(test::readFileOrEmpty(root / (legacy + L"\\quelomainframe.dll")), "old module");
    EXPECT_EQ(test::readFileOrEmpty(root / L"5.1\\quelomainframe.dll"), "new module");
    const std::string legacyUtf8(legacy.begin(), legacy.end());
    EXPECT_EQ(configBytes(),
              kHead + line("5.1", "5.1", 1, 0, 2) + line(legacyUtf8.c_str(), legacyUtf8.c_str(), 1, 1, 1) + kTail);

    // Read back, the new version is current.
    CUpdateUtils again;
    ASSERT_TRUE(again.loadConfig(root.path().c_str()));
    std::wstring no, folder;
    EXPECT_TRUE(again.GetCurrentVersion(no, folder));
    EXPECT_EQ(no, L"5.1");
    EXPECT_FALSE(again.legacyFlag());
}

// What each save of "Launcher.xml" wrote, and whether the old layout's module was still in
// the root at that moment (the product starts from the root while no file names a version).
std::wstring g_savedRoot;
std::vector<std::pair<std::string, bool>> g_saves;
void recordSave(const std::wstring& temporaryPath)
{
    g_saves.push_back({test::readFileOrEmpty(temporaryPath), exists(g_savedRoot + L"quelomainframe.dll")});
}

// The conversion of an old single-folder installation names the new version (and the "_"
// folder) before the first file leaves the root: a stop at any moment of the moves leaves
// either the whole old root without a file, or a file naming the complete new version.
TEST_F(LauncherConfig, LegacyConversionNamesTheNewVersionBeforeAnyFileMoves)
{
    ASSERT_TRUE(test::writeFile(root / L"Quelo.exe", "program"));
    ASSERT_TRUE(test::writeFile(root / L"quelomainframe.dll", "old module"));
    ASSERT_TRUE(test::writeFile(root / L"queloversion.dll", "old version"));
    EXPECT_FALSE(utils.loadConfig(root.path().c_str()));
    ASSERT_TRUE(CreateDirectoryW((root / L"5.1").c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(root / L"5.1\\quelomainframe.dll", "new module"));
    g_savedRoot = root.path();
    g_saves.clear();
    setAtomicReplaceHook(&recordSave);
    const bool switched = utils.SwitchToInstalledVersion(root / L"5.1\\");
    setAtomicReplaceHook(nullptr);
    ASSERT_TRUE(switched);

    std::wstring rootName = root.path().substr(0, root.path().size() - 1);
    rootName = rootName.substr(rootName.find_last_of(L'\\') + 1);
    const std::string legacy = test::narrow(L"_" + rootName);
    const std::string expected =
        kHead + line("5.1", "5.1", 1, 0, 2) + line(legacy.c_str(), legacy.c_str(), 1, 1, 1) + kTail;
    ASSERT_FALSE(g_saves.empty());
    EXPECT_TRUE(g_saves.front().second) << "the file was first written after the root's files had moved";
    EXPECT_EQ(g_saves.front().first, expected);
    EXPECT_EQ(configBytes(), expected);
    EXPECT_FALSE(exists(root / L"quelomainframe.dll"));
    EXPECT_EQ(test::readFileOrEmpty(root / (L"_" + rootName + L"\\quelomainframe.dll")), "old module");
}

TEST_F(LauncherConfig, MoveFolderNeedsBothFoldersAndAListableSource)
{
    utils.loadConfig(root.path().c_str());
    EXPECT_FALSE(utils._moveFolder(nullptr, root.path().c_str()));
    EXPECT_FALSE(utils._moveFolder(root.path().c_str(), nullptr));
    EXPECT_NE(log().find(L"CUpdateUtils::_moveFolder, DEST folder is NULL."), std::wstring::npos);
    // A missing source gives false, yet the target folder is left behind, so a caller cannot take
    // a failure to mean that nothing changed.
    EXPECT_FALSE(utils._moveFolder((root / L"missing").c_str(), (root / L"target").c_str()));
    EXPECT_TRUE(exists(root / L"target")); // the target is created first
}

TEST_F(LauncherConfig, VersionFolderPathsAreRecognisedAsText)
{
    version(L"5.1");
    config(kHead + line("5.1", "5.1", 1, 0, 1) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    // The test is containment of text in either direction: 5.1\sub contains the entry's folder,
    // and the root is contained in it. 5.2 and skins match neither way. 5.1\sub was not created,
    // so its answer does not come from the disk.
    EXPECT_TRUE(utils.IsVersionFolderPath(root / L"5.1"));
    EXPECT_TRUE(utils.IsVersionFolderPath(root / L"5.1\\sub"));
    EXPECT_TRUE(utils.IsVersionFolderPath(root.path())); // contained in the entry's folder text
    EXPECT_FALSE(utils.IsVersionFolderPath(root / L"skins"));
    EXPECT_FALSE(utils.IsVersionFolderPath(root / L"5.2"));
}

TEST_F(LauncherConfig, OldLayoutFilesLeaveTheRootOrAreMovedAside)
{
    utils.loadConfig(root.path().c_str());
    ASSERT_TRUE(CreateDirectoryW((root / L"5.1").c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(root / L"quelocore.dll", "x"));
    ASSERT_TRUE(test::writeFile(root / L"speex.dll", "x"));
    ASSERT_TRUE(test::writeFile(root / L"keep.me", "x"));
    // A file that cannot be deleted (read-only here, in use in the field) is moved to .old,
    // replacing an earlier .old file.
    ASSERT_TRUE(test::writeFile(root / L"quelo.ini", "settings"));
    ASSERT_TRUE(test::writeFile(root / L"quelo.ini.old", "earlier"));
    ASSERT_TRUE(SetFileAttributesW((root / L"quelo.ini").c_str(), FILE_ATTRIBUTE_READONLY));

    utils.CompatibleWithLowVersion(root / L"5.1\\");
    // Moving keeps the read-only attribute, which is cleared here so that the temporary folder can
    // be removed.
    SetFileAttributesW((root / L"quelo.ini.old").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(namesIn(root.path()), (std::set<std::wstring>{L"5.1", L"keep.me", L"quelo.ini.old"}));
    EXPECT_EQ(test::readFileOrEmpty(root / L"quelo.ini.old"), "settings");
    const std::wstring l = log();
    EXPECT_NE(l.find(L"CUpdateUtils::CompatibleWithLowVersion, strVersionPath=" + root.path() +
                     L"5.1\\, strParentPath=" + root.path() + L", szParentPath=" + root.path() + L", szModulePath=" +
                     root.path()),
              std::wstring::npos);
}

TEST_F(LauncherConfig, OldLayoutFilesStayWhenTheVersionIsNotDirectlyInTheRoot)
{
    utils.loadConfig(root.path().c_str());
    ASSERT_TRUE(test::writeFile(root / L"quelocore.dll", "x"));
    // The parents are root\deeper and C:\elsewhere. Neither equals the loaded root, so nothing may
    // be deleted although quelocore.dll is one of the names the clean-up knows.
    utils.CompatibleWithLowVersion(root / L"deeper\\5.1\\");
    utils.CompatibleWithLowVersion(L"C:\\elsewhere\\5.1");
    EXPECT_TRUE(exists(root / L"quelocore.dll"));

    // The comparison ignores letter case and doubled backslashes.
    std::wstring upper;
    for (wchar_t c : root.path()) {
        upper.push_back(static_cast<wchar_t>(towupper(c)));
        if (c == L'\\') upper.push_back(L'\\');
    }
    utils.CompatibleWithLowVersion(upper + L"5.1");
    EXPECT_FALSE(exists(root / L"quelocore.dll"));
}

TEST(LegacyLayoutFiles, NamesArePlainFileNamesAndNeverTheRootPrograms)
{
    std::set<std::wstring> seen;
    for (const wchar_t* name : kLegacyLayoutFiles) {
        const std::wstring n = name;
        // Files with these names are removed from the install root, so a separator or a drive
        // colon in one could reach beyond it.
        EXPECT_EQ(n.find_first_of(L"\\/:*?\"<>|"), std::wstring::npos) << n.c_str();
        // insert gives false for a name already in the set, and lower-casing first makes two
        // spellings of one file count as a duplicate.
        EXPECT_TRUE(seen.insert(AsciiLower(n)).second) << "listed twice: " << test::narrow(n);
    }
    // Written in lower case because `seen` holds lower-cased names; "Quelo.exe" would be absent
    // whatever the list holds.
    for (const wchar_t* kept : {L"quelolauncher.exe", L"quelo.exe", L"uninstall.exe", L"launcher.xml", L"quelo4.exe"})
        EXPECT_EQ(seen.count(kept), 0u) << std::string(kept, kept + wcslen(kept));
}

} // namespace

namespace {

// Version folder names that would lead outside the install root, or that are no folder name
// at all, are skipped (and logged) wherever the file is read; a name that is a file is no
// version either.
TEST_F(LauncherConfig, EntriesThatAreNoPlainFolderOfTheRootAreSkipped)
{
    version(L"5.1");
    version(L"nested\\5.0");
    ASSERT_TRUE(test::writeFile(root / L"afile", "not a folder"));
    // A folder beside the root that "..\" names: it exists, so only the name rule stops it.
    test::TempFolder outside{L"lcout"};
    std::wstring outsideName = outside.path().substr(0, outside.path().size() - 1);
    outsideName = outsideName.substr(outsideName.find_last_of(L'\\') + 1);
    const std::string escape = "..\\" + std::string(outsideName.begin(), outsideName.end());
    // The six unusable entries have Index 9 down to 4 and 5.1 has 1, so one that slipped through
    // would take its place as the current version. They cover a path upwards, a nested folder, the
    // parent, a plain file, a device name and a drive.
    config(kHead + line("up", escape.c_str(), 1, 0, 9) + line("nested", "nested\\5.0", 1, 0, 8) +
           line("dots", "..", 1, 0, 7) + line("file", "afile", 1, 0, 6) + line("device", "con", 1, 0, 5) +
           line("drive", "C:", 1, 0, 4) + line("5.1", "5.1", 1, 0, 1) + kTail);
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    ASSERT_EQ(utils.entries().size(), 1u);
    std::wstring no, folder;
    EXPECT_TRUE(utils.GetCurrentVersion(no, folder));
    EXPECT_EQ(no, L"5.1");
    EXPECT_EQ(folder, root / L"5.1\\");
    const std::wstring text = log();
    for (const wchar_t* skipped : {L"nested\\5.0", L"..", L"con", L"C:"})
        EXPECT_NE(text.find(std::wstring(L"CUpdateUtils::loadConfig, entry skipped, queloPath=") + skipped),
                  std::wstring::npos)
            << test::narrow(skipped);
}

// "Launcher.xml" is there but another process holds it so that it cannot be opened: that is
// not the old single-folder layout. The switch to the installed version moves nothing.
TEST_F(LauncherConfig, AFileThatExistsButCannotBeReadStopsTheSwitch)
{
    version(L"5.0");
    version(L"5.1");
    const std::string text = kHead + line("5.1", "5.1", 1, 0, 2) + line("5.0", "5.0", 1, 0, 1) + kTail;
    config(text);
    // Held without any sharing: not even a reader gets in while it lasts.
    quelo::ScopedHandle held(
        CreateFileW((root / L"Launcher.xml").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.valid());
    EXPECT_FALSE(utils.loadConfig(root.path().c_str()));
    EXPECT_TRUE(utils.configUnreadable());
    ASSERT_TRUE(CreateDirectoryW((root / L"5.2").c_str(), nullptr));
    EXPECT_FALSE(utils.SwitchToInstalledVersion(root / L"5.2\\"));
    held.reset();
    EXPECT_EQ(namesIn(root.path()), (std::set<std::wstring>{L"5.0", L"5.1", L"5.2", L"Launcher.xml"}));
    EXPECT_EQ(configBytes(), text);
    EXPECT_NE(log().find(L"CUpdateUtils::SwitchToInstalledVersion, Launcher.xml cannot be read, nothing changed"),
              std::wstring::npos);

    // Let go of in the meantime, the file is read again at the switch and the install goes on.
    CUpdateUtils later;
    quelo::ScopedHandle again(
        CreateFileW((root / L"Launcher.xml").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(again.valid());
    EXPECT_FALSE(later.loadConfig(root.path().c_str()));
    again.reset();
    EXPECT_TRUE(later.SwitchToInstalledVersion(root / L"5.2\\"));
    EXPECT_EQ(configBytes(), kHead + line("5.2", "5.2", 1, 0, 2) + line("5.1", "5.1", 1, 0, 1) + kTail);
    EXPECT_FALSE(exists(root / L"5.0"));
}

// A pruned version folder that cannot be deleted (a file in it is in use): the deletion is
// logged, the entry leaves the file anyway, and the kept versions are untouched.
TEST_F(LauncherConfig, APrunedFolderThatCannotBeDeletedIsLoggedAndDropped)
{
    version(L"5.0");
    version(L"5.1");
    version(L"5.2");
    config(kHead + line("5.1", "5.1", 1, 0, 2) + line("5.0", "5.0", 1, 0, 1) + kTail);
    quelo::ScopedHandle inUse(
        CreateFileW((root / L"5.0\\quelomainframe.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(inUse.valid());
    ASSERT_TRUE(utils.loadConfig(root.path().c_str()));
    EXPECT_TRUE(utils.SwitchToInstalledVersion(root / L"5.2\\"));
    inUse.reset();
    EXPECT_EQ(configBytes(), kHead + line("5.2", "5.2", 1, 0, 2) + line("5.1", "5.1", 1, 0, 1) + kTail);
    EXPECT_NE(log().find(L"uProcessDir::DeleteFileOrDirectory, file " + root / L"5.0 delete fail"), std::wstring::npos);
    EXPECT_TRUE(exists(root / L"5.1\\quelomainframe.dll"));
    EXPECT_TRUE(exists(root / L"5.2\\quelomainframe.dll"));
}

// Installs whose root holds links (made on the host side, see make-link-pool.sh): whatever a
// link points at survives the conversion of an old installation and the pruning of a version.
class LauncherConfigLinks : public LauncherConfig {
protected:
    void SetUp() override
    {
        // Has to be called by hand, as this override replaces the base version, which starts the
        // log afresh in its folder.
        LauncherConfig::SetUp();
        DWORD error = 0;
        ASSERT_TRUE(test::claimLinkTree(test::unixToWindowsPath(QUELO_LINK_POOL), tree, target, error))
            << "the link pool is empty (last error " << error << ")";
        // The claimed tree's "sub" is the install root: b.txt and the link "folderlink".
        linkRoot = tree + L"sub\\";
        // Without a real link in place the tests below could pass and prove nothing.
        ASSERT_TRUE(isReparsePoint(linkRoot + L"folderlink"));
    }
    void expectTargetWhole()
    {
        // One file lies directly in the target and one a level deeper, so a deletion that followed
        // the link is noticed even if it removed just part of the tree.
        EXPECT_EQ(test::readFileOrEmpty(target + L"\\sentinel.txt"), "keep me\n");
        EXPECT_EQ(test::readFileOrEmpty(target + L"\\inner\\deep.txt"), "keep me too\n");
    }
    std::wstring tree, target, linkRoot;
};

TEST_F(LauncherConfigLinks, ConvertingAnOldInstallLeavesALinkAndItsTargetAlone)
{
    CUpdateUtils converter;
    EXPECT_FALSE(converter.loadConfig(linkRoot.c_str()));
    ASSERT_TRUE(converter.legacyFlag());
    ASSERT_TRUE(CreateDirectoryW((linkRoot + L"5.1").c_str(), nullptr));
    ASSERT_TRUE(converter.SwitchToInstalledVersion(linkRoot + L"5.1\\"));
    expectTargetWhole();
    // The ordinary file b.txt moves into _sub, named after the root "sub", while the link keeps
    // its place and is not carried over.
    EXPECT_TRUE(isReparsePoint(linkRoot + L"folderlink"));
    EXPECT_EQ(test::readFileOrEmpty(linkRoot + L"_sub\\b.txt"), "b\n");
    EXPECT_FALSE(exists(linkRoot + L"_sub\\folderlink"));
    EXPECT_NE(log().find(L"CUpdateUtils::_moveFolder, link left in place, path=" + linkRoot + L"folderlink"),
              std::wstring::npos);
}

TEST_F(LauncherConfigLinks, PruningAVersionWhoseFolderIsALinkKeepsTheTarget)
{
    for (const wchar_t* v : {L"5.1", L"5.2"}) ASSERT_TRUE(CreateDirectoryW((linkRoot + v).c_str(), nullptr));
    // The link is listed as version "old" with Index 1. Installing 5.2 pushes it to third place,
    // so pruning meets a version folder that is really a link, and following it would empty the
    // target.
    ASSERT_TRUE(test::writeFile(linkRoot + L"Launcher.xml",
                                kHead + line("5.1", "5.1", 1, 0, 2) + line("old", "folderlink", 1, 0, 1) + kTail));
    CUpdateUtils pruner;
    ASSERT_TRUE(pruner.loadConfig(linkRoot.c_str()));
    ASSERT_EQ(pruner.entries().size(), 2u);
    EXPECT_TRUE(pruner.SwitchToInstalledVersion(linkRoot + L"5.2\\"));
    expectTargetWhole();
    EXPECT_EQ(test::readFileOrEmpty(linkRoot + L"Launcher.xml"),
              kHead + line("5.2", "5.2", 1, 0, 2) + line("5.1", "5.1", 1, 0, 1) + kTail);
}

} // namespace
