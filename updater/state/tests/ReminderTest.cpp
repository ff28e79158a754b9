// The reminder state: the Remain flag and the ignore list in "versionIgnore_v2.xml".
#include "updater/state/tests/CoreFixture.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// file() is the path the tests write by hand and read back. MissingFileRemindsWithAnEmptyList
// checks that the core uses the same path, so the other tests can rely on it.
class ReminderTest : public CoreTest {
protected:
    std::wstring file() const { return data + L"versionIgnore_v2.xml"; }
};

TEST_F(ReminderTest, MissingFileRemindsWithAnEmptyList)
{
    setUp();
    EXPECT_EQ(core->Remain(), 1);
    EXPECT_TRUE(core->ignoreList().entries().empty());
    EXPECT_EQ(core->ignoreList().path(), file());
}

// text goes to disk as it stands. remain and entries are the expected results, with the entries in
// file order.
struct LoadCase {
    const char* name;
    std::string text;
    int remain;
    std::vector<std::wstring> entries;
};

// Test names carry the case name, not a dump of the case.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReminderLoad : public ReminderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ReminderLoad, ReadsRemainAndTheEntriesInFileOrder)
{
    const LoadCase& c = GetParam();
    // The file has to be in place before setUp(), so that the core reads this text and not the
    // missing-file default.
    ASSERT_TRUE(writeFile(file(), c.text));
    setUp();
    EXPECT_EQ(core->Remain(), c.remain);
    EXPECT_EQ(core->ignoreList().entries(), c.entries);
}

// An absent Remain attribute reads as 0, while a file that cannot be used at all gives 1 and no
// entries. The OtherRoot and NotWellFormed texts both carry Remain 0 and an entry, so a result of
// 1 and an empty list shows that nothing was taken from them.
INSTANTIATE_TEST_SUITE_P(
    Files, ReminderLoad,
    ::testing::Values(
        LoadCase{"RemainZeroNoChildren",
                 "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<ignoreVersion Remain=\"0\">\n</ignoreVersion>",
                 0,
                 {}},
        LoadCase{"RemainAbsent", "<ignoreVersion><version no=\"5.1\"/></ignoreVersion>", 0, {L"5.1"}},
        LoadCase{"Entries",
                 "<ignoreVersion Remain=\"1\">\n<version no=\"5.1\"/>\n<other no=\"x\"/>\n<version "
                 "no=\"5.2\"/>\n</ignoreVersion>",
                 1,
                 {L"5.1", L"5.2"}},
        LoadCase{"OtherRoot", "<ignore Remain=\"0\"><version no=\"5.1\"/></ignore>", 1, {}},
        LoadCase{"NotWellFormed", "<ignoreVersion Remain=\"0\"><version no=\"5.1\"/>", 1, {}},
        LoadCase{"Entities", "<ignoreVersion Remain=\"0\"><version no=\"a&amp;b\"/></ignoreVersion>", 0, {L"a&b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole file is compared, so a byte-order mark, a CRLF or a newline after the end tag would
// fail the test.
TEST_F(ReminderTest, SaveWritesTheExactTextWithoutByteOrderMark)
{
    setUp();
    core->addIgnored(L"5.1");
    core->addIgnored(L"5.2");
    EXPECT_EQ(readFileOrEmpty(file()),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<ignoreVersion Remain=\"1\">\n<version no=\"5.1\"/>\n"
              "<version no=\"5.2\"/>\n</ignoreVersion>");
    // Clearing the reminder may change only the Remain digit; both entries must survive the
    // rewrite.
    core->clearRemind();
    EXPECT_EQ(readFileOrEmpty(file()),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<ignoreVersion Remain=\"0\">\n<version no=\"5.1\"/>\n"
              "<version no=\"5.2\"/>\n</ignoreVersion>");
}

TEST_F(ReminderTest, SameEntryOnceAndLetterCaseMakesAnotherEntry)
{
    setUp();
    core->addIgnored(L"5.1");
    core->addIgnored(L"5.1");
    core->addIgnored(L"V5.1");
    core->addIgnored(L"v5.1");
    const std::vector<std::wstring> expected{L"5.1", L"V5.1", L"v5.1"};
    EXPECT_EQ(core->ignoreList().entries(), expected);
    // A second core on the same root has only the file to go by, so it shows what was really
    // saved.
    CUpdateCore later(root.path());
    later.SetParam(param());
    EXPECT_EQ(later.ignoreList().entries(), expected);
    EXPECT_TRUE(later.isIgnored(L"V5.1"));
    EXPECT_FALSE(later.isIgnored(L"V5.2"));
}

TEST_F(ReminderTest, ValuesFromTheServerAreEscapedAndReadBackUnchanged)
{
    setUp();
    // Unescaped, this value would close its own attribute and add a second version element, and
    // one entry would read back as two. It holds all five characters that need an entity.
    const std::wstring hostile = L"5.1\"/><version no=\"x & <y> 'z'";
    core->addIgnored(hostile);
    const std::string text = readFileOrEmpty(file());
    EXPECT_NE(text.find("<version no=\"5.1&quot;/&gt;&lt;version no=&quot;x &amp; &lt;y&gt; &apos;z&apos;\"/>"),
              std::string::npos)
        << text;
    CUpdateCore later(root.path());
    later.SetParam(param());
    EXPECT_EQ(later.ignoreList().entries(), std::vector<std::wstring>{hostile});
}

TEST_F(ReminderTest, ListIsNotConsultedInAManualCheckOrAForcedUpdate)
{
    ASSERT_TRUE(writeFile(file(), "<ignoreVersion Remain=\"1\"><version no=\"5.1\"/></ignoreVersion>"));
    struct Case {
        int bForce, bManual;
        // The list counts only when both flags are 0; either one alone is enough to bypass it.
        bool ignored;
    } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {1, 1, false}};
    for (const auto& c : cases) {
        UpdateParam p = param();
        p.bForce = c.bForce;
        p.bManual = c.bManual;
        // Each round sets up again with its own flags, while the file written before the loop
        // stays the same.
        setUp(p);
        EXPECT_EQ(core->isIgnored(L"5.1"), c.ignored) << c.bForce << c.bManual;
    }
}

TEST_F(ReminderTest, MarkReminSetsRemainAgainAndSavesIt)
{
    ASSERT_TRUE(writeFile(file(), "<ignoreVersion Remain=\"0\"><version no=\"5.1\"/></ignoreVersion>"));
    setUp();
    // Without this check the later expectation of 1 could pass even if the file had never been
    // read.
    ASSERT_EQ(core->Remain(), 0);
    core->markRemin();
    EXPECT_EQ(core->Remain(), 1);
    EXPECT_TRUE(log->has(L"CUpdateCore::markRemin"));
    CUpdateCore later(root.path());
    later.SetParam(param());
    EXPECT_EQ(later.Remain(), 1);
    // Setting the flag again must not drop the entries that were loaded with it.
    EXPECT_EQ(later.ignoreList().entries(), std::vector<std::wstring>{L"5.1"});
}

TEST_F(ReminderTest, UnwritableFileKeepsTheChangeForThisProcessOnly)
{
    setUp();
    // A folder with that name cannot be opened as a file for writing, so the save has to fail.
    ASSERT_TRUE(::CreateDirectoryW(file().c_str(), nullptr)); // a folder in the file's place
    core->addIgnored(L"5.1");
    EXPECT_TRUE(core->isIgnored(L"5.1"));
    // The failed save must leave the folder alone, not remove it to make room.
    EXPECT_TRUE(folderExists(file()));
    CUpdateCore later(root.path());
    later.SetParam(param());
    EXPECT_FALSE(later.isIgnored(L"5.1"));
}

} // namespace
