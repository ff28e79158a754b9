// The download state file: its text, what readers get back, and the checks on Load.
#include "common/Md5.h"
#include "common/TextConvert.h"
#include "installstate/DownloadState.h"
#include "testsupport/TestSupport.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace quelo;
using namespace quelo::test;

namespace {

std::string md5Of(const std::string& bytes)
{
    return WideToAnsi(Md5Hex(bytes));
}

class DownloadStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rec.setFile(dir / L"dlstate.xml");
        rec.root.ver = L"5.1";
        rec.root.RID = L"R";
        rec.root.SID = L"S";
        rec.root.Path = L"5.1.0";
        rec.root.sourceVer = L"04000100";
        rec.root.targetVer = L"05010000";
        rec.root.PatchMode = 2;
    }
    PackInfo pack(const std::string& name, const std::string& bytes, int ver = 1)
    {
        EXPECT_TRUE(writeFile(dir / Utf8ToWide(name), bytes));
        PackInfo p;
        p.name = Utf8ToWide(name);
        p.url = L"pkg/" + p.name;
        p.ver = ver;
        p.fileMD5 = "ff";
        p.packMD5 = md5Of(bytes);
        return p;
    }
    TempFolder dir{L"dls"};
    DownloadState rec;
};

TEST_F(DownloadStateTest, TheTextIsExactlyTheFormat)
{
    PackInfo p;
    p.name = L"a.cab";
    p.url = L"/x/a.cab";
    p.ver = 3;
    p.packMD5 = "0123";
    p.fileMD5 = "4567";
    rec.completed = {p};
    ASSERT_TRUE(rec.Write(false));
    const std::string head =
        "<?xml version=\"1.0\" ?>\n<version ver=\"5.1\" optional=\"1\" RID=\"R\" SID=\"S\" Silence=\"0\" "
        "Path=\"5.1.0\" "
        "sourceVer=\"04000100\" targetVer=\"05010000\" UID=\"0\" PatchMode=\"2\">\n"
        "\t<pack name=\"a.cab\" ver=\"3\" PackMD5=\"0123\" FileMD5=\"4567\" url=\"/x/a.cab\" type=\"0\"/>\n";
    EXPECT_EQ(readFileOrEmpty(rec.file()), head + "</version>");
    ASSERT_TRUE(rec.Write(true));
    EXPECT_EQ(readFileOrEmpty(rec.file()), head + "<state flag=\"ok\"/>\n</version>");
    DownloadState none;
    EXPECT_FALSE(none.Write(true)) << "no path, nothing written";
}

TEST_F(DownloadStateTest, ValuesAreEscapedAndReadBackWhole)
{
    rec.root.RID = L"a&b\"<c>";
    PackInfo p;
    p.name = L"x&y.cab";
    p.url = L"pkg?a=1&b=\"2\"";
    rec.completed = {p};
    ASSERT_TRUE(rec.Write(true));
    const std::string text = readFileOrEmpty(rec.file());
    EXPECT_NE(text.find("RID=\"a&amp;b&quot;&lt;c&gt;\""), std::string::npos) << text;
    DownloadStateFile back;
    ASSERT_TRUE(ReadDownloadState(rec.file(), back));
    EXPECT_EQ(back.root.RID, L"a&b\"<c>");
    ASSERT_EQ(back.packs.size(), 1u);
    EXPECT_EQ(back.packs[0].name, L"x&y.cab");
    EXPECT_EQ(back.packs[0].url, L"pkg?a=1&b=\"2\"");
    EXPECT_TRUE(back.complete());
}

TEST_F(DownloadStateTest, RootAttributesReadAsWrittenAndTheResetFormReadsEmpty)
{
    rec.root.Silence = 2;
    rec.root.UID = 42;
    rec.completed = {pack("a.cab", "aaa")};
    ASSERT_TRUE(rec.Write(true));
    DownloadStateFile s;
    ASSERT_TRUE(ReadDownloadState(rec.file(), s));
    EXPECT_EQ(s.root.ver, L"5.1");
    EXPECT_EQ(s.root.optional, 1);
    EXPECT_EQ(s.root.Silence, 2);
    EXPECT_EQ(s.root.UID, 42);
    EXPECT_EQ(s.root.PatchMode, 2u);
    EXPECT_EQ(s.root.targetVer, L"05010000");

    ASSERT_TRUE(WriteDownloadStateReset(rec.file(), s.packs));
    EXPECT_EQ(readFileOrEmpty(rec.file()).substr(0, 32), "<?xml version=\"1.0\"?>\n<version>\n");
    DownloadStateFile r;
    ASSERT_TRUE(ReadDownloadState(rec.file(), r));
    EXPECT_EQ(r.root.ver, L"");
    EXPECT_EQ(r.root.UID, 0);
    EXPECT_EQ(r.stateFlag, L"");
    EXPECT_FALSE(r.complete());
    ASSERT_EQ(r.packs.size(), 1u);
    EXPECT_EQ(r.packs[0].name, L"a.cab");
}

TEST_F(DownloadStateTest, UnreadableFilesListNoPacks)
{
    struct Case {
        std::string text;
    } cases[] = {{"<version><pack name=\"a\"/>"}, {"<other><pack name=\"a\"/></other>"}, {""}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(rec.file(), c.text));
        DownloadStateFile state;
        state.packs = {PackInfo{}};
        EXPECT_FALSE(ReadDownloadState(rec.file(), state)) << c.text;
        EXPECT_FALSE(state.hasRoot);
        EXPECT_TRUE(state.packs.empty());
    }
}

TEST_F(DownloadStateTest, LoadKeepsOnlyEntriesWhoseFileMatchesBothHashes)
{
    const PackInfo a = pack("a.cab", "content a");
    const PackInfo b = pack("b.cab", "content b");
    const PackInfo c = pack("c.cab", "content c");
    PackInfo d = pack("d.cab", "content d");
    rec.completed = {a, b, c, d};
    ASSERT_TRUE(rec.Write(false));
    // b: the file changed since; c: the target's hash changed; d: the file is gone.
    ASSERT_TRUE(writeFile(dir / L"b.cab", std::string("changed")));
    ::DeleteFileW((dir / L"d.cab").c_str());
    PackInfo cTarget = c;
    cTarget.packMD5 = md5Of("another c");
    rec.targets = {a, b, cTarget, d};
    rec.Load();
    ASSERT_EQ(rec.completed.size(), 1u);
    EXPECT_EQ(rec.completed[0].name, L"a.cab");
    EXPECT_TRUE(exists(dir / L"b.cab")) << "dropped files stay on disk";
    size_t done = 0;
    const auto pending = rec.PendingPacks(&done);
    EXPECT_EQ(done, 1u);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].name, L"b.cab");
}

TEST_F(DownloadStateTest, PendingDeletesAMismatchingFileOfTheSameVer)
{
    const PackInfo a = pack("a.cab", "aaaa");
    rec.targets = {a};
    rec.completed = {a};
    EXPECT_TRUE(rec.PendingPacks().empty());
    EXPECT_TRUE(rec.AllDone());
    ASSERT_TRUE(writeFile(dir / L"a.cab", std::string("tampered")));
    EXPECT_EQ(rec.PendingPacks().size(), 1u);
    EXPECT_FALSE(exists(dir / L"a.cab"));
}

TEST_F(DownloadStateTest, MarkDownloadedReplacesByNameAndWritesWithoutTheMark)
{
    PackInfo a = pack("a.cab", "1");
    rec.MarkDownloaded(a);
    a.ver = 9;
    rec.MarkDownloaded(a);
    rec.MarkDownloaded(pack("b.cab", "2"));
    ASSERT_EQ(rec.completed.size(), 2u);
    EXPECT_EQ(rec.completed[0].ver, 9);
    DownloadStateFile back;
    ASSERT_TRUE(ReadDownloadState(rec.file(), back));
    EXPECT_EQ(back.packs.size(), 2u);
    EXPECT_EQ(readFileOrEmpty(rec.file()).find("<state"), std::string::npos);
}

TEST_F(DownloadStateTest, AnEmptyTargetListIsNeverDone)
{
    EXPECT_FALSE(rec.AllDone());
}

} // namespace
