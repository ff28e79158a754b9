// Free disk space, the cleanup after an install, dropping a withdrawn download and starting
// the experience client.
#include "updater/state/tests/CoreFixture.h"
#include "common/FolderTree.h"
#include "updater/state/CleanTask.h"
#include "updater/state/ExperienceClient.h"
#include "testsupport/HostLink.h"
#include "testsupport/standin/StandinClient.h"
#include <algorithm>
#include <map>
#include <regex>

using namespace quelo;
using namespace quelo::test;

namespace {

// 64-bit, so products such as 500 * MiB are worked out in 64 bits. The byte counts in the expected
// texts below come from it: 100 * MiB is 104857600 and 62 * MiB is 65011712.
constexpr std::uint64_t MiB = 1024 * 1024;

// A free-space seam over named volume roots; it also records which roots were asked.
struct FakeVolumes {
    // Free bytes by volume root. Keys are matched exactly, so "c:\" and "C:\" are two separate
    // entries, and a root without an entry acts as a volume whose free space can't be read.
    std::map<std::wstring, std::uint64_t> free;
    // Roots in the order they were asked, repeats included. It grows until a test clears it.
    std::vector<std::wstring> asked;
    // The returned function holds a pointer to this object, so the object must stay alive and in
    // place as long as the query is used. In return, changes made to free after the query was
    // handed out are seen by the next call.
    FreeSpaceQuery query()
    {
        return [this](const std::wstring& root, std::uint64_t& bytes) {
            asked.push_back(root);
            auto it = free.find(root);
            // A failed query leaves bytes as the caller set it.
            if (it == free.end()) return false;
            bytes = it->second;
            return true;
        };
    }
};

// One row of the threshold table: two folders, the free bytes of the volumes and the verdict
// expected from checkDiskSpace.
struct DiskCase {
    const char* name;
    const wchar_t* dataPath;
    const wchar_t* appPath;
    std::map<std::wstring, std::uint64_t> free;
    // Also true when a volume can't be measured or a folder is empty: the check then doesn't stop
    // the update.
    bool enough;
};

// Test names carry the case name, not a dump of the case.
void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskSize : public ::testing::TestWithParam<DiskCase> {};

// On one drive more than 140 MiB must be free. On two drives the data volume needs more than 78
// MiB and the new version's volume more than 62 MiB, which add up to the same 140. Every limit is
// strict: exactly 140, 78 or 62 MiB fails and one byte more passes.
TEST_P(DiskSize, ThresholdsForOneAndForTwoDrives)
{
    const DiskCase& c = GetParam();
    FakeVolumes volumes;
    volumes.free = c.free;
    const DiskSpaceResult r = checkDiskSpace(c.dataPath, c.appPath, volumes.query());
    EXPECT_EQ(r.enough, c.enough);
}

// SameDriveLetterCase lists both spellings so that the lookup works whichever one is asked for.
// With 100 MiB each the two-drive limits would pass (100 > 78 and 100 > 62), so the expected false
// proves that drive letters are compared without regard to case. In the cases with an unknown
// volume or an empty folder, the one volume listed has 0 bytes free and the result is still true.
INSTANTIATE_TEST_SUITE_P(
    Volumes, DiskSize,
    ::testing::Values(
        DiskCase{"SameDrive140MiBExactly", L"C:\\data\\", L"C:\\Quelo\\5.1\\", {{L"C:\\", 140 * MiB}}, false},
        DiskCase{"SameDriveOneByteMore", L"C:\\data\\", L"C:\\Quelo\\5.1\\", {{L"C:\\", 140 * MiB + 1}}, true},
        DiskCase{"SameDriveLetterCase",
                 L"c:\\data\\",
                 L"C:\\Quelo\\5.1\\",
                 {{L"c:\\", 100 * MiB}, {L"C:\\", 100 * MiB}},
                 false},
        DiskCase{
            "TwoDrives100And63", L"C:\\data\\", L"D:\\Quelo\\5.1\\", {{L"C:\\", 100 * MiB}, {L"D:\\", 63 * MiB}}, true},
        DiskCase{"TwoDrivesData78Exactly",
                 L"C:\\data\\",
                 L"D:\\Quelo\\5.1\\",
                 {{L"C:\\", 78 * MiB}, {L"D:\\", 500 * MiB}},
                 false},
        DiskCase{"TwoDrivesApp62Exactly",
                 L"C:\\data\\",
                 L"D:\\Quelo\\5.1\\",
                 {{L"C:\\", 500 * MiB}, {L"D:\\", 62 * MiB}},
                 false},
        DiskCase{"TwoDrivesJustEnough",
                 L"C:\\data\\",
                 L"D:\\Quelo\\5.1\\",
                 {{L"C:\\", 78 * MiB + 1}, {L"D:\\", 62 * MiB + 1}},
                 true},
        // Two network paths both begin with a backslash: one drive, so 140 MiB are needed.
        DiskCase{"NetworkPaths",
                 L"\\\\srv\\data\\",
                 L"\\\\other\\apps\\",
                 {{L"\\\\srv\\data", 100 * MiB}, {L"\\\\other\\apps", 100 * MiB}},
                 false},
        DiskCase{"DataVolumeUnknown", L"C:\\data\\", L"D:\\Quelo\\", {{L"D:\\", 0}}, true},
        DiskCase{"AppVolumeUnknown", L"C:\\data\\", L"D:\\Quelo\\", {{L"C:\\", 0}}, true},
        DiskCase{"NoNewVersionFolder", L"C:\\data\\", L"", {{L"C:\\", 0}}, true},
        DiskCase{"NoDataFolder", L"", L"C:\\Quelo\\", {{L"C:\\", 0}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The order matters as well as the values: the data folder's volume is asked first, then that of
// the new version.
TEST(DiskSizeRoots, EachFolderIsMeasuredAtItsVolumeRoot)
{
    FakeVolumes volumes;
    volumes.free = {{L"C:\\", 500 * MiB}, {L"D:\\", 500 * MiB}};
    checkDiskSpace(L"C:\\users\\me\\data\\", L"D:\\Apps\\Quelo\\5.1\\", volumes.query());
    EXPECT_EQ(volumes.asked, (std::vector<std::wstring>{L"C:\\", L"D:\\"}));
    // A folder longer than the 260-unit buffer is measured by its first 259 characters.
    volumes.asked.clear();
    // This path has 3 + 400 + 1 = 404 characters, yet cutting it does no harm, because the root is
    // in its first three.
    checkDiskSpace(L"C:\\" + std::wstring(400, L'a') + L"\\", L"D:\\x\\", volumes.query());
    // The data folder is asked first, so front() is the root found for the long path.
    EXPECT_EQ(volumes.asked.front(), L"C:\\");
}

// Goes through the real system call instead of the fake. The amount depends on the machine, so the
// test asks no more than that it is above zero.
TEST(DiskSizeSystem, RealVolumeOfTheTemporaryFolderHasSpace)
{
    TempFolder dir{L"disk"};
    std::uint64_t bytes = 0;
    ASSERT_TRUE(systemVolumeFreeBytes(volumeRootOf(dir.path()), bytes));
    EXPECT_GT(bytes, 0u);
}

// Fixture for CheckEnvironment with the data folder on C: and the new version on D:, so the
// two-drive limits of 78 and 62 MiB apply. Each test fills volumes itself before it runs the
// check.
class EnvironmentTest : public CoreTest {
protected:
    FakeVolumes volumes;
    void SetUp() override
    {
        CoreTest::SetUp();
        // volumes is still empty here. The query looks at the member when it is called, so what a
        // test puts in later counts.
        core->setFreeSpaceQuery(volumes.query());
        UpdateParam p = param();
        p.strDataPath = L"C:\\data\\";
        p.strNewVersionPath = L"D:\\Quelo\\5.1\\";
        p.strBaseVersionPath = base;
        setUp(p);
    }
};

TEST_F(EnvironmentTest, DiskFullSetsStatus400AndTheDetail)
{
    // The data drive has enough with 100 MiB. The other has exactly 62 MiB, which is not above its
    // limit, so this one drive fails the whole check.
    volumes.free = {{L"C:\\", 100 * MiB}, {L"D:\\", 62 * MiB}};
    EXPECT_FALSE(core->CheckEnvironment());
    EXPECT_EQ(core->GetStatusCode(), 400u);
    // The detail carries both folders and both free byte counts, so the text tells which drive was
    // short. The client start tests further down pass text of this kind on.
    EXPECT_EQ(core->detail(), L"CUpdateCore::CheckEnvironment, [UE_DiskFull], strDataPath=C:\\data\\, "
                              L"ulDataDriveFree=104857600, strAppPath=D:\\Quelo\\5.1\\, ulAppDriveFree=65011712");
    EXPECT_TRUE(log->has(L"CUpdateCore::CheckEnvironment"));
    // The size check logs its own line with the same numbers and the verdict, bDiskValid=0.
    EXPECT_TRUE(log->has(L"CUpdateCore::CheckDiskSize, strDataPath=C:\\data\\, ulDataDriveFree=104857600, "
                         L"strAppPath=D:\\Quelo\\5.1\\, ulAppDriveFree=65011712, bDiskValid=0"))
        << joined(log->lines());
}

TEST_F(EnvironmentTest, EnoughSpaceLeavesStatusAndDetailAlone)
{
    // One MiB more on D: than in the failing test, and nothing else differs. A check that passes
    // must not touch the status or the detail, which could otherwise look like a failure to later
    // steps.
    volumes.free = {{L"C:\\", 100 * MiB}, {L"D:\\", 63 * MiB}};
    EXPECT_TRUE(core->CheckEnvironment());
    EXPECT_EQ(core->GetStatusCode(), 0u);
    EXPECT_EQ(core->detail(), L"");
}

// Fixture for the two ways of tidying up: CleanTask, which removes whole folders, and
// removeDownloadedVersion, which takes away just the download state file.
class CleanupTest : public CoreTest {
protected:
    // Set while the fixture is constructed, before SetUp runs, so it uses the value data has at
    // that time. data ends with a backslash.
    std::wstring downloads = data + L"updatefiles\\";
    void SetUp() override
    {
        CoreTest::SetUp();
        setUp();
    }
    // Builds a download folder with a nested staging tree, a state file and a package. An ASSERT
    // that fails in here leaves this helper but not the test that called it, so the test would go
    // on with a partial folder.
    void putDownload()
    {
        // Two levels deep, so removing the staging folder has to work through subfolders.
        ASSERT_TRUE(copyFileTo(test::binPath(L"singlerun_holder.exe"), downloads + L"preInstall\\sub\\a.exe"));
        ASSERT_TRUE(writeFile(downloads + L"dlstate.xml", "<version Path=\"5.1\"><state flag=\"ok\"/></version>"));
        ASSERT_TRUE(writeFile(downloads + L"pack1.cab", "cab"));
    }
};

// The history and the ignore list lie in the data folder beside the download folder. They must
// outlive the cleanup, since later runs read the history to decide on back-off and patch mode.
TEST_F(CleanupTest, CleanTaskRemovesStagingAndDownloadFoldersOnly)
{
    putDownload();
    ASSERT_TRUE(writeFile(data + L"update.history.xml", "h"));
    ASSERT_TRUE(writeFile(data + L"versionIgnore_v2.xml", "i"));
    CleanTask(data).Process();
    EXPECT_FALSE(folderExists(downloads));
    EXPECT_TRUE(fileExists(data + L"update.history.xml"));
    EXPECT_TRUE(fileExists(data + L"versionIgnore_v2.xml"));
    EXPECT_TRUE(log->has(L"CleanTask::Process, strCacheRootPath=" + data));
}

// A link in the download folder (here the staging folder is one, to an empty folder) is not
// removed, nor what it points at, which Wine would remove with it.
TEST_F(CleanupTest, CleanTaskRemovesNothingThroughALink)
{
    const std::wstring outside = root / L"outside\\";
    ASSERT_TRUE(createFolderTree(outside));
    ASSERT_TRUE(createFolderTree(downloads));
    ASSERT_TRUE(writeFile(downloads + L"dlstate.xml", "<version/>"));
    ASSERT_TRUE(makeHostFolderLink(downloads + L"preInstall", outside));
    CleanTask(data).Process();
    EXPECT_TRUE(folderExists(outside));
    EXPECT_TRUE(isFolderLink(downloads + L"preInstall"));
    EXPECT_TRUE(log->hasPrefix(L"CleanTask::Process, link kept, nothing removed, path=")) << joined(log->lines());
    EXPECT_FALSE(log->hasPrefix(L"uProcessDir::")) << joined(log->lines());
    EXPECT_TRUE(removeHostLink(downloads + L"preInstall"));
}

// Covers an empty path and a folder that doesn't exist. The task logs its start, but no
// uProcessDir line may appear, which shows that no folder was walked. For the empty path this
// matters most, as a relative path would point into the current folder.
TEST_F(CleanupTest, CleanTaskWithoutDataFolderDoesNothing)
{
    CleanTask(L"").Process();
    CleanTask(root / L"missing\\").Process();
    EXPECT_TRUE(log->has(L"CleanTask::Process, strCacheRootPath="));
    EXPECT_FALSE(log->hasPrefix(L"uProcessDir::")) << joined(log->lines());
}

// Without its state file the download no longer counts, so the package may stay on disk.
TEST_F(CleanupTest, WithdrawnDownloadStateIsDeleted)
{
    putDownload();
    EXPECT_TRUE(core->removeDownloadedVersion());
    EXPECT_FALSE(fileExists(downloads + L"dlstate.xml"));
    EXPECT_TRUE(fileExists(downloads + L"pack1.cab"));
    // data already ends with a backslash and the core adds another, so the logged path has two in
    // a row. The expected text must keep both.
    EXPECT_TRUE(log->has(L"CUpdateCore::removeDownloadedVersion, DeleteFile, strDownloadStateFile=" + data +
                         L"\\updatefiles\\dlstate.xml"));
}

// Windows refuses to delete a read-only file but lets it be renamed. The fallback uses this: once
// the file no longer has its known name, the state is gone for the updater, and the call reports
// success.
TEST_F(CleanupTest, DownloadStateThatCannotBeDeletedIsMovedAsideUnderAGuidName)
{
    putDownload();
    const std::wstring state = downloads + L"dlstate.xml";
    ASSERT_TRUE(SetFileAttributesW(state.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(core->removeDownloadedVersion());
    EXPECT_FALSE(fileExists(state));
    std::vector<std::wstring> moved;
    WalkOptions xmlFiles;
    // Just the download folder itself is listed. The state file was its one .xml file, so any .xml
    // found now is the renamed one.
    xmlFiles.recursive = false;
    xmlFiles.pattern = L"*.xml";
    ASSERT_EQ(walkFolder(
                  downloads,
                  [&](const FolderEntry& entry) {
                      moved.push_back(entry.name);
                      return WalkStep::Continue;
                  },
                  xmlFiles),
              static_cast<DWORD>(ERROR_SUCCESS));
    // Must stop the test on failure, because moved[0] is read next.
    ASSERT_EQ(moved.size(), 1u);
    // The new name is a GUID in braces with upper-case hex digits, followed by .xml, so it can't
    // collide with an earlier file that was moved aside.
    EXPECT_TRUE(std::regex_match(
        moved[0], std::wregex(L"\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.xml")))
        << narrow(moved[0]);
    EXPECT_TRUE(log->hasPrefix(L"CUpdateCore::removeDownloadedVersion, RenameFile, strExistFileName=" + data +
                               L"\\updatefiles\\dlstate.xml, strNewFileName=" + data + L"\\updatefiles\\{"));
    // The read-only attribute moved along with the file and would keep the temporary folder from
    // being deleted.
    SetFileAttributesW((downloads + moved[0]).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Share mode 0 blocks deleting and renaming alike, so both ways fail. The call must then return
// false and leave the file where it is.
TEST_F(CleanupTest, DownloadStateInUseStays)
{
    putDownload();
    const std::wstring state = downloads + L"dlstate.xml";
    ScopedHandle open(CreateFileW(state.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(open.valid());
    EXPECT_FALSE(core->removeDownloadedVersion());
    open.reset();
    EXPECT_TRUE(fileExists(state));
}

struct ContextCase {
    const wchar_t* detail;
    const wchar_t* encoded;
};

// Blanks, quotes and control characters become % and two hex digits, because they could split or
// end a command-line argument. Everything else stays as it is, including backslashes, non-ASCII
// letters and the percent sign itself: "100% " turns into "100%%20". A reader therefore can't take
// every % for the start of an escape.
TEST(ExperienceClientContext, BlanksQuotesAndControlCharactersAreEncoded)
{
    const ContextCase cases[] = {
        {L"disk full", L"disk%20full"},
        {L"[UE_DiskFull], strDataPath=C:\\a b\\", L"[UE_DiskFull],%20strDataPath=C:\\a%20b\\"},
        {L"say \"hi\" -product-x", L"say%20%22hi%22%20-product-x"},
        {L"a\tb\r\nc", L"a%09b%0D%0Ac"},
        {L"100% \u00e4", L"100%%20\u00e4"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeExperienceContext(c.detail), c.encoded) << narrow(c.detail);

    // Single-digit fields show the zero padding: 2013, 4, 1 and 7:05:09 give 20130401070509, 14
    // digits in all.
    SYSTEMTIME t{};
    t.wYear = 2013;
    t.wMonth = 4;
    t.wDay = 1;
    t.wHour = 7;
    t.wMinute = 5;
    t.wSecond = 9;
    EXPECT_EQ(experienceClientParameters(L"disk full", t),
              L"-context-disk%20full -time-20130401070509 -product-quelolauncher");
}

// Fixture that puts a recording program in the client's place and reads back the command line it
// was started with.
class ExperienceClientTest : public CoreTest {
protected:
    std::wstring record() const { return standin::recordPath(base, L"quelouec.exe"); }
    void SetUp() override
    {
        CoreTest::SetUp();
        setUp();
    }
    // The client runs as a process of its own, so its record appears some time after StartQueloUEC
    // returns. If the wait runs out, this returns whatever is there, possibly an empty record,
    // which is why the tests assert the argument count before they index.
    standin::Record started()
    {
        waitFor([&] {
            // A record without its "end" entry is still being written.
            auto r = standin::readRecords(record());
            return !r.empty() && r.back().has(L"end");
        });
        auto records = standin::readRecords(record());
        return records.empty() ? standin::Record{} : records.back();
    }
};

TEST_F(ExperienceClientTest, ClientGetsTheDetailTimeAndProduct)
{
    ASSERT_TRUE(standin::installRecorder(base, L"quelouec.exe"));
    EXPECT_TRUE(core->StartQueloUEC(L"disk full"));
    const standin::Record r = started();
    // The program name is argument 0, so three parameters make four.
    ASSERT_EQ(r.args().size(), 4u) << narrow(r.get(L"commandLine"));
    EXPECT_EQ(r.args()[1], L"-context-disk%20full");
    // The time comes from the running system, so its form is checked and not its value.
    EXPECT_TRUE(std::regex_match(r.args()[2], std::wregex(L"-time-\\d{14}"))) << narrow(r.args()[2]);
    EXPECT_EQ(r.args()[3], L"-product-quelolauncher");
    EXPECT_TRUE(log->has(L"CUpdateCore::StartQueloUEC, strExeFile=" + base + L"quelouec.exe"));
    EXPECT_TRUE(log->hasPrefix(L"CUpdateCore::StartQueloUEC, nResult="));
}

// Server text that tries to close the argument and add switches of its own stays inside the
// one context argument.
TEST_F(ExperienceClientTest, ServerTextCannotSplitTheArgument)
{
    ASSERT_TRUE(standin::installRecorder(base, L"quelouec.exe"));
    // Holds quotes, a backslash before a quote, a tab and look-alike switches. The backslash is
    // the delicate one: on a Windows command line \" stands for a literal quote, but here the
    // quote turns into %22 and the backslash stays an ordinary character.
    const std::wstring detail = L"[UE_HttpSocket] \"x\" -product-evil \\\" -time-0\tz";
    EXPECT_TRUE(core->StartQueloUEC(detail));
    const standin::Record r = started();
    ASSERT_EQ(r.args().size(), 4u) << narrow(r.get(L"commandLine"));
    EXPECT_EQ(r.args()[1], L"-context-" + encodeExperienceContext(detail));
    EXPECT_EQ(r.args()[3], L"-product-quelolauncher");
}

// A detail longer than any command line is shortened, not the command line: the client
// still gets its time and product arguments.
TEST_F(ExperienceClientTest, LongDetailKeepsTheOtherArguments)
{
    ASSERT_TRUE(standin::installRecorder(base, L"quelouec.exe"));
    // The piece has 22 characters, so the loop stops at 1819 pieces or 40018 characters. Encoding
    // its three blanks and two quotes adds 10 each time, which gives 58208, far above the 32767
    // characters Windows allows for a command line.
    std::wstring detail;
    while (detail.size() < 40000) detail += L"[UE_HttpSocket] a \"b\" ";
    EXPECT_TRUE(core->StartQueloUEC(detail));
    const standin::Record r = started();
    ASSERT_EQ(r.args().size(), 4u);
    const std::wstring full = L"-context-" + encodeExperienceContext(detail);
    const std::wstring context = r.args()[1];
    // A lower bound, so that cutting off far more than needed fails too.
    EXPECT_GT(context.size(), 30000u);
    // Guards the loop below, which indexes full up to the length of context.
    ASSERT_LE(context.size(), full.size());
    // Counts the leading characters both have in common. If that is all of context, the argument
    // is a true beginning of the encoded detail, with nothing changed or dropped in the middle.
    std::size_t same = 0;
    while (same < context.size() && context[same] == full[same]) ++same;
    EXPECT_EQ(same, context.size()) << "the argument differs from the encoded detail at " << same << ": "
                                    << narrow(context.substr(same, 16));
    EXPECT_TRUE(std::regex_match(r.args()[2], std::wregex(L"-time-\\d{14}"))) << narrow(r.args()[2]);
    EXPECT_EQ(r.args()[3], L"-product-quelolauncher");
}

// The third argument limits the length of the whole parameter string. What the fixed parts leave
// over goes to the encoded detail, which is cut back to the last complete unit: a plain character,
// a three-character escape or a surrogate pair.
TEST(ExperienceClientParameters, ShortenedDetailKeepsEscapesAndPairsWhole)
{
    SYSTEMTIME t{};
    t.wYear = 2013;
    t.wMonth = 4;
    t.wDay = 1;
    const std::wstring tail = L" -time-20130401000000 -product-quelolauncher";
    const std::wstring head = L"-context-";
    // "ab cd" encodes to "ab%20cd". Room 5 just holds the escape, while 4 and 3 both fall back to
    // "ab". The emoji literals are split before the b because a hex escape would otherwise swallow
    // it as another digit.
    struct Case {
        const wchar_t* detail;
        std::size_t room; // characters left for the encoded detail
        const wchar_t* context;
    } cases[] = {
        {L"ab cd", 5, L"ab%20"},
        {L"ab cd", 4, L"ab"}, // "ab%2" would end inside the escape
        {L"ab cd", 3, L"ab"},
        {L"a\xD83D\xDE00"
         L"b",
         2, L"a"}, // never half a surrogate pair
        {L"a\xD83D\xDE00"
         L"b",
         3, L"a\xD83D\xDE00"},
        {L"abc", 0, L""},
        {L"abc", 10, L"abc"},
    };
    // The head has 9 characters and the tail 44, so a room of 5 means a limit of 58.
    for (const auto& c : cases)
        EXPECT_EQ(experienceClientParameters(c.detail, t, head.size() + tail.size() + c.room), head + c.context + tail)
            << narrow(c.detail) << " room " << c.room;
    // No room at all still gives the fixed arguments.
    EXPECT_EQ(experienceClientParameters(L"abc", t, 3), head + tail);
}

// The path is logged before the attempt, so the log tells where the client was looked for. The
// nResult line belongs to a start that was really tried and must be missing here.
TEST_F(ExperienceClientTest, MissingClientIsNotStarted)
{
    EXPECT_FALSE(core->StartQueloUEC(L"disk full"));
    EXPECT_TRUE(log->has(L"CUpdateCore::StartQueloUEC, strExeFile=" + base + L"quelouec.exe"));
    EXPECT_FALSE(log->hasPrefix(L"CUpdateCore::StartQueloUEC, nResult="));
}

} // namespace
