// The update history: reading, writing, the day of back-off and the patch-mode choice.
#include "updater/state/tests/CoreFixture.h"
#include "common/AtomicFile.h"
#include "common/TextConvert.h"
#include <regex>

using namespace quelo;
using namespace quelo::test;

namespace {

// A FILETIME unit is 100 nanoseconds, so a minute is 60 * 10,000,000 units.
constexpr std::uint64_t kMinute = 600000000ULL; // FILETIME units
constexpr std::uint64_t kHour = 60 * kMinute;
// A fixed "now" for the clock seam.
constexpr std::uint64_t kNow = 133500000000000000ULL;

// Puts summary into the root element unchanged, so a test can pass a missing, foreign or broken
// element.
std::string historyXml(const std::string& dataVer, const std::string& summary)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Update DataVer=\"" + dataVer + "\">\r\n" + summary +
           "\r\n</Update>";
}

// One file text and what reading it must give. The expected fields are checked for invalid records
// too: a time that wasn't read is 0, a result or status that wasn't read is -1.
struct ReadCase {
    const char* name;
    std::string text;
    bool valid;
    std::uint64_t operate;
    int result;
    int status;
};

// Test names carry the case name, not a dump of the case.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class HistoryRead : public ::testing::TestWithParam<ReadCase> {};

// A record counts when its time, result and status were all read. Fields are filled one by one, so
// an invalid record can still hold those that were fine: without a status, for example, the time 5
// and the result 0 are kept.
TEST_P(HistoryRead, RecordIsValidOnlyWithEveryPiece)
{
    const ReadCase& c = GetParam();
    TempFolder dir{L"hist"};
    const std::wstring path = historyFilePath(dir.path());
    ASSERT_TRUE(writeFile(path, c.text));
    const HistoryRecord r = readHistoryFile(path);
    EXPECT_EQ(r.valid(), c.valid);
    EXPECT_EQ(r.LastOperate, c.operate);
    EXPECT_EQ(r.LastResult, c.result);
    EXPECT_EQ(r.LastStatus, c.status);
}

// The time is one unit before kNow. ProductName isn't needed for a valid record, as the
// StatusWithoutDigits case shows.
const std::string kFull =
    "<Summary ProductName=\"Quelo\" LastOperate=\"133499999999999999\" LastResult=\"0\" LastStatus=\"450\"/>";

// Result and status are parsed by different rules. "0x" as a result is refused and leaves -1,
// while "abc" as a status gives 0 and the record stays valid. Another DataVer, another root or
// broken XML discards everything, even where a complete Summary is present.
INSTANTIATE_TEST_SUITE_P(
    Files, HistoryRead,
    ::testing::Values(
        ReadCase{"Complete", historyXml("6479", kFull), true, 133499999999999999ULL, 0, 450},
        ReadCase{"OtherDataVer", historyXml("6480", kFull), false, 0, -1, -1},
        ReadCase{"NoSummary", historyXml("6479", "<Other/>"), false, 0, -1, -1},
        ReadCase{"ResultNotAllDigits",
                 historyXml("6479", "<Summary LastOperate=\"5\" LastResult=\"0x\" LastStatus=\"310\"/>"), false, 5, -1,
                 310},
        ReadCase{"NoStatus", historyXml("6479", "<Summary LastOperate=\"5\" LastResult=\"0\"/>"), false, 5, 0, -1},
        ReadCase{"NoTime", historyXml("6479", "<Summary LastResult=\"0\" LastStatus=\"400\"/>"), false, 0, 0, 400},
        // The status is read by its leading digits: none give 0.
        ReadCase{"StatusWithoutDigits",
                 historyXml("6479", "<Summary LastOperate=\"5\" LastResult=\"0\" LastStatus=\"abc\"/>"), true, 5, 0, 0},
        ReadCase{"NotWellFormed", historyXml("6479", kFull + "<Summary"), false, 0, -1, -1},
        ReadCase{"OtherRoot", "<History DataVer=\"6479\">" + kFull + "</History>", false, 0, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file looks the same as an unusable one: a record that isn't valid. The path gets a
// separator if the folder lacks one.
TEST(HistoryRead, MissingFileGivesNoRecord)
{
    TempFolder dir{L"hist-none"};
    EXPECT_FALSE(readHistoryFile(historyFilePath(dir.path())).valid());
    EXPECT_EQ(historyFilePath(L"C:\\d"), L"C:\\d\\update.history.xml");
    EXPECT_EQ(historyFilePath(L"C:\\d\\"), L"C:\\d\\update.history.xml");
}

// Fixture whose core takes its time from the member now, so tests can write records of any age
// without waiting.
class HistoryCoreTest : public CoreTest {
protected:
    std::uint64_t now = kNow;
    void SetUp() override
    {
        CoreTest::SetUp();
        // The clock reads now at every call, so assigning to the member moves the core's time at
        // once.
        core->setClock([this] { return now; });
        setUp();
    }
    std::wstring file() const { return data + L"update.history.xml"; }
    // Saves a record as if it were written at the time when, then puts the clock back. The result
    // is saved as 0, the one value for which back-off applies. The core keeps the status that was
    // set here.
    void record(unsigned status, std::uint64_t when)
    {
        const std::uint64_t saved = now;
        now = when;
        core->setStatus(status);
        core->SaveHistory(0);
        now = saved;
    }
};

// The attribute order is part of the expected text, not just the values. The pattern uses [\s\S]*
// because a dot doesn't match line breaks.
TEST_F(HistoryCoreTest, SaveWritesTheSummaryInItsOrderAndReadsBack)
{
    core->setStatus(US_DiskFull);
    core->SaveHistory(0);
    const std::string text = readFileOrEmpty(file());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("<Update DataVer=\"6479\">[\\s\\S]*<Summary ProductName=\"Quelo\" "
                                                   "LastOperate=\"133500000000000000\" LastResult=\"0\" "
                                                   "LastStatus=\"400\"/>[\\s\\S]*</Update>")))
        << text;
    EXPECT_TRUE(log->has(L"CUpdateCore::SaveHistory, ftCurrent=133500000000000000, nLastResult=0, nLastStatus=400"))
        << joined(log->lines());

    // A second core has nothing of the first one's memory, so these values must come from the
    // file.
    CUpdateCore next(root.path());
    next.SetParam(param());
    next.LoadHistory();
    EXPECT_TRUE(next.history().valid());
    EXPECT_EQ(next.history().LastOperate, kNow);
    EXPECT_EQ(next.history().LastStatus, 400);
    EXPECT_TRUE(log->has(L"CUpdateCore::LoadHistory, strRootPath=" + data));
}

// The old file is still whole at the moment the new text is ready to replace it.
TEST_F(HistoryCoreTest, SaveReplacesTheFileInOneStep)
{
    // The two saves use different codes, 400 and then 310, so the old and the new text can't be
    // mistaken for each other.
    record(US_DiskFull, kNow - kHour);
    static std::string seenAtReplace;
    static std::wstring target;
    target = file();
    // The hook runs right before the replacement and reads the target at that moment. The lambda
    // captures nothing and reaches the path and the result through the two statics.
    setAtomicReplaceHook([](const std::wstring&) { seenAtReplace = readFileOrEmpty(target); });
    const std::string before = readFileOrEmpty(file());
    record(US_PatchApplyFail, kNow);
    // The hook is set for the whole process and not for this core, so it has to be removed before
    // other tests save files.
    setAtomicReplaceHook(nullptr);
    EXPECT_EQ(seenAtReplace, before);
    EXPECT_NE(readFileOrEmpty(file()).find("LastStatus=\"310\""), std::string::npos);
}

// One saved failure, its age and whether it must hold back the next check.
struct BackOffCase {
    const char* name;
    unsigned status;
    std::int64_t age; // FILETIME units before now (negative: in the future)
    bool blocked;
};

// Test names carry the case name, not a dump of the case.
void PrintTo(const BackOffCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackOff : public HistoryCoreTest, public ::testing::WithParamInterface<BackOffCase> {};

// A check is blocked if the status lies from 400 to 499 and the age is above 0 and below 24 hours.
// The limits are exact: one unit short of 24 hours still blocks, 24 hours doesn't.
TEST_P(BackOff, EnvironmentFailureHoldsChecksBackForADay)
{
    const BackOffCase& c = GetParam();
    // Worked out with signed numbers because the age may be negative: minus one hour gives a
    // record one hour after kNow.
    record(c.status, static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) - c.age));
    core->LoadHistory();
    EXPECT_EQ(core->IsFailedRecently(), c.blocked);
    EXPECT_TRUE(log->has(std::wstring(L"CUpdateCore::IsFailedRecently, bResult=") + (c.blocked ? L"1" : L"0")));
}

// Status 310 is an install failure, answered by changing the patch mode and not by waiting. A
// record from the future doesn't block, so a clock that was set back can't hold updates up for
// longer than a day.
INSTANTIATE_TEST_SUITE_P(
    Ages, BackOff,
    ::testing::Values(BackOffCase{"DiskFull23h59m", 450, static_cast<std::int64_t>(23 * kHour + 59 * kMinute), true},
                      BackOffCase{"DiskFull24h", 450, static_cast<std::int64_t>(24 * kHour), false},
                      BackOffCase{"DiskFull25h", 450, static_cast<std::int64_t>(25 * kHour), false},
                      BackOffCase{"JustBefore24h", 400, static_cast<std::int64_t>(24 * kHour - 1), true},
                      BackOffCase{"Lowest4xx", 400, static_cast<std::int64_t>(kHour), true},
                      BackOffCase{"Highest4xx", 499, static_cast<std::int64_t>(kHour), true},
                      BackOffCase{"Install310", 310, static_cast<std::int64_t>(kHour), false},
                      BackOffCase{"Status500", 500, static_cast<std::int64_t>(kHour), false},
                      BackOffCase{"SameInstant", 450, 0, false},
                      BackOffCase{"InTheFuture", 450, -static_cast<std::int64_t>(kHour), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The second record is valid, one hour old and has status 400. The result 1 alone keeps it from
// blocking.
TEST_F(HistoryCoreTest, NoRecordAndAnUnsuccessfulResultOtherThanZeroDoNotBlock)
{
    core->LoadHistory();
    EXPECT_FALSE(core->IsFailedRecently());
    ASSERT_TRUE(writeFile(file(), historyXml("6479", "<Summary LastOperate=\"" + std::to_string(kNow - kHour) +
                                                         "\" LastResult=\"1\" LastStatus=\"400\"/>")));
    core->LoadHistory();
    EXPECT_TRUE(core->history().valid());
    EXPECT_FALSE(core->IsFailedRecently());
}

// An offer with name, location and MD5 all filled in, which is what makes a diff usable. The last
// field is the folder of the new version, compared with the running one.
PatchOffer usablePatch(const wchar_t* dir = L"5.1")
{
    return PatchOffer{L"5.0-5.1.diff", L"/packs/5.0-5.1.diff", L"0123456789abcdef0123456789abcdef", dir};
}

// A binary install fails with 310 in one run; the next run's new version comes with full
// packages and the history is gone.
TEST_F(HistoryCoreTest, DiffFailureSwitchesTheNextDownloadToFullPackagesAndDeletesTheHistory)
{
    record(US_PatchApplyFail, kNow - kMinute);
    ASSERT_TRUE(fileExists(file()));

    // Each further core stands for a later run of the program: it shares the data folder with the
    // first, but no state in memory.
    CUpdateCore nextRun(root.path());
    nextRun.SetParam(param());
    EXPECT_EQ(nextRun.params().uPatchMode, kPatchModeDiff);
    // LoadHistory isn't called first, so the 310 record is found without the caller's help.
    EXPECT_EQ(nextRun.AdjustPatchMode(usablePatch()), static_cast<unsigned>(PMR_DiffFailedBefore));
    EXPECT_EQ(nextRun.params().uPatchMode, kPatchModeFull);
    // The choice must reach the download worker's record as well, or the diff would be fetched
    // again.
    EXPECT_EQ(nextRun.MakeDownloadParams().PatchMode, kPatchModeFull);
    // Deleting the record limits its effect to one run. If it stayed, every later run would fetch
    // full packages.
    EXPECT_FALSE(fileExists(file()));
    EXPECT_TRUE(log->has(L"CUpdateCore::AdjustPatchMode, uPatchMode=2, uReason=1")) << joined(log->lines());

    // The run after that may use the diff again.
    CUpdateCore third(root.path());
    third.SetParam(param());
    EXPECT_EQ(third.AdjustPatchMode(usablePatch()), static_cast<unsigned>(PMR_None));
    EXPECT_EQ(third.params().uPatchMode, kPatchModeDiff);
}

// One offer with the start mode and the reason and mode expected. As the cases show, mode 1 is
// diff and mode 2 full packages. Reason 0 means no change, 2 a diff that is missing or incomplete,
// 3 a new version that would go into the running folder.
struct PatchCase {
    const char* name;
    unsigned startMode;
    PatchOffer offer;
    // Null keeps the fixture's own base version folder.
    const wchar_t* base;
    unsigned reason;
    unsigned mode;
};

// Test names carry the case name, not a dump of the case.
void PrintTo(const PatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class PatchMode : public HistoryCoreTest, public ::testing::WithParamInterface<PatchCase> {};

// No history is saved here, so reason 1 can't come up and the offer and the folders decide alone.
TEST_P(PatchMode, ChoosesFullPackagesWhenTheDiffCannotBeUsed)
{
    const PatchCase& c = GetParam();
    UpdateParam p = param();
    p.uPatchMode = c.startMode;
    if (c.base) p.strBaseVersionPath = c.base;
    core->SetParam(p);
    EXPECT_EQ(core->AdjustPatchMode(c.offer), c.reason);
    EXPECT_EQ(core->params().uPatchMode, c.mode);
}

// The last folder name of the base path is compared with the offer's, without regard to case or a
// trailing backslash: "V5.1" matches "D:\Apps\Quelo\v5.1". A base of plain "Quelo" has no parent
// folder in its path and is not taken for a match. In the Integrated case reasons 2 and 3 would
// both fit, but the mode is already full, so the reason stays 0.
INSTANTIATE_TEST_SUITE_P(
    Offers, PatchMode,
    ::testing::Values(PatchCase{"UsableDiff", 1, usablePatch(), nullptr, 0, 1},
                      PatchCase{"NoPatch", 1, PatchOffer{L"", L"", L"", L"5.1"}, nullptr, 2, 2},
                      PatchCase{"PatchWithoutLocation", 1, PatchOffer{L"p.diff", L"", L"abc", L"5.1"}, nullptr, 2, 2},
                      PatchCase{"PatchWithoutMd5", 1, PatchOffer{L"p.diff", L"/p.diff", L"", L"5.1"}, nullptr, 2, 2},
                      PatchCase{"IntoTheRunningFolder", 1, usablePatch(L"5.1"), L"D:\\Apps\\Quelo\\5.1\\", 3, 2},
                      PatchCase{"IntoTheRunningFolderOtherCase", 1, usablePatch(L"V5.1"), L"D:\\Apps\\Quelo\\v5.1", 3,
                                2},
                      PatchCase{"RootWithoutSeparator", 1, usablePatch(L"Quelo"), L"Quelo", 0, 1},
                      // Full packages asked on the command line: no further reason is looked for.
                      PatchCase{"Integrated", 2, PatchOffer{L"", L"", L"", L"5.1"}, L"D:\\Apps\\Quelo\\5.1\\", 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The history is looked at before the mode. Otherwise a run that already uses full packages would
// leave the 310 record behind, and the run after it would be kept from the diff.
TEST_F(HistoryCoreTest, IntegratedRunStillDeletesA310History)
{
    record(US_PatchApplyFail, kNow - kMinute);
    UpdateParam p = param();
    p.uPatchMode = kPatchModeFull;
    core->SetParam(p);
    EXPECT_EQ(core->AdjustPatchMode(usablePatch()), static_cast<unsigned>(PMR_DiffFailedBefore));
    EXPECT_FALSE(fileExists(file()));
}

// The back-off still needs this 400 record, so choosing the patch mode may delete none but a 310
// one.
TEST_F(HistoryCoreTest, HistoryOfAnotherFailureStaysWhenThePatchModeIsChosen)
{
    record(US_DiskFull, kNow - kMinute);
    EXPECT_EQ(core->AdjustPatchMode(usablePatch()), static_cast<unsigned>(PMR_None));
    EXPECT_TRUE(fileExists(file()));
}

} // namespace
