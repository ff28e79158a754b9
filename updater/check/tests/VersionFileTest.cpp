// Parsing the version description file and fetching its release note.
#include "CheckFixture.h"
#include "common/TextConvert.h"

using namespace quelo;
using namespace quelo::test;

namespace {

// Feeds version descriptions to a checker as text. The parameters the parser works with, such as
// the download hosts for a release note, reach it through a check that is set up to fail.
class VersionFileTest : public CheckFixture {
protected:
    CUpdateChecker checker;
    // Reads params when called, so a test must set downloadHosts first. The result is GetVerInfo's
    // alone; the outcome of the check is dropped.
    bool parse(const std::string& utf8)
    {
        CheckParams p = params;
        p.observer = nullptr;
        p.updateHosts = server.refusingHost(); // the check fails at once; only the params matter
        checker.CheckNewVersion(p, false);
        return checker.GetVerInfo(Utf8ToWide(utf8));
    }
};

TEST_F(VersionFileTest, RecordsTakeTheAttributesTheyName)
{
    ASSERT_TRUE(parse(
        versionFile("<Version Domain=\"dom\" VerNo=\"5.2\" UniVer=\"05020000\">\r\n"
                    "<Pack Name=\"a.cab\" FileUrl=\"a.cab\" FileVer=\"12abc\" FileMD5=\"fa\" PackMD5=\"pa\"/>\r\n"
                    "<Pack Name=\"b.cab\" FileUrl=\"/b.cab\" PackMD5=\"pb\"/>\r\n"
                    "</Version>\r\n"
                    "<Version VerNo=\"5.3\" UniVer=\"05030000\" Dir=\"five3\">\r\n"
                    "<Patch Name=\"p.pkg\" FileUrl=\"p.pkg\" FileVer=\"7\" FileMD5=\"ignored\" PackMD5=\"pp\"/>\r\n"
                    "<Pack Name=\"c.cab\" FileUrl=\"c.cab\" FileVer=\"1\" PackMD5=\"pc\"/>\r\n"
                    "</Version>\r\n")));
    EXPECT_EQ(checker.title(), L"Quelo");
    EXPECT_EQ(checker.product(), L"quelo");
    const auto& list = checker.GetVersionList();
    // Stops on a wrong count, because the references below index the list directly.
    ASSERT_EQ(list.size(), 2u);
    const VersionInfo& a = list[0];
    EXPECT_EQ(a.domain, L"dom");
    EXPECT_EQ(a.dir, L"5.2") << "no Dir: the folder is VerNo";
    EXPECT_EQ(a.optional, 1);
    ASSERT_EQ(a.packs.size(), 2u);
    EXPECT_EQ(a.packs[0].ver, 12) << "leading digits";
    EXPECT_EQ(a.packs[0].fileMD5, "fa");
    EXPECT_EQ(a.packs[1].ver, 0) << "no FileVer";
    EXPECT_TRUE(a.patch.name.empty());
    const VersionInfo& b = list[1];
    EXPECT_EQ(b.dir, L"five3");
    // The install directory expected is that of the second version, while FindVersion below must
    // choose the first, 5.2.
    EXPECT_EQ(checker.installDirectory(), L"five3");
    EXPECT_TRUE(b.patch.name.empty()) << "a Patch before the Packs is not found";
    ASSERT_EQ(b.packs.size(), 1u);
    VersionInfo chosen;
    ASSERT_TRUE(checker.FindVersion(L"anything", chosen));
    EXPECT_EQ(chosen.verNo, L"5.2");
}

TEST_F(VersionFileTest, APatchAfterThePacksIsRead)
{
    // 4x must read as 4, and the second Patch must not replace the first, so the name stays d.
    ASSERT_TRUE(
        parse(versionFile("<Version VerNo=\"6\"><Pack Name=\"a\"/><Patch Name=\"d\" FileUrl=\"u\" FileVer=\"4x\" "
                          "FileMD5=\"no\" PackMD5=\"pd\"/><Patch Name=\"second\"/></Version>")));
    const PackInfo& p = checker.GetVersionList().at(0).patch;
    EXPECT_EQ(p.name, L"d");
    EXPECT_EQ(p.url, L"u");
    EXPECT_EQ(p.ver, 4);
    EXPECT_EQ(p.packMD5, "pd");
    EXPECT_EQ(p.fileMD5, "") << "a Patch carries no FileMD5";
}

TEST_F(VersionFileTest, DocumentsThatAreNotUsable)
{
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"<Product/><Other/>", false}, // two top-level elements
        {"<Products><Version/></Products>", false},
        {"<Product><Version VerNo=\"1\">", false},
        {"<Product Title=\"t\"/>", true}, // no Version: parses, nothing to find
    };
    // A fresh checker per case keeps the versions of one document from answering for the next.
    for (const auto& c : cases) {
        CUpdateChecker fresh;
        EXPECT_EQ(fresh.GetVerInfo(Utf8ToWide(c.text)), c.ok) << c.text;
        VersionInfo v;
        // Holds for the usable document too: a Product without a Version leaves nothing to choose.
        EXPECT_FALSE(fresh.FindVersion(L"", v)) << c.text;
    }
}

TEST_F(VersionFileTest, TheReleaseNoteIsStoredByteForByteAndDecoded)
{
    // The literal is split before "fung" because a hex escape takes every hex digit that follows,
    // so the f would become part of \xBC.
    const std::string note = "Neu: schnellere Pr\xC3\xBC"
                             "fung \xE6\x9B\xB4\xE6\x96\xB0\r\n";
    server.setRoutes({Route::reply("/notes/5.2.txt", 200, note)});
    // The first download host refuses: the note comes from the second.
    params.downloadHosts = server.refusingHost() + L"|" + server.host();
    ASSERT_TRUE(parse(versionFile("<Version VerNo=\"5.2\" VersionNote=\"notes/5.2.txt\"/>")));
    EXPECT_EQ(readFileOrEmpty(data / L"VersionNote.txt"), note);
    EXPECT_EQ(checker.GetVersionList().at(0).note, Utf8ToWide(note));
    // Exactly one request: neither the failed check nor the refusing download host reaches this
    // server, and the relative notes/5.2.txt is requested from the root.
    EXPECT_EQ(server.requestTargets(), (std::vector<std::string>{"/notes/5.2.txt"}));
}

TEST_F(VersionFileTest, AMissingNoteLeavesTheVersionOfferedWithAnEmptyNote)
{
    // The 404 carries a body, so an error page stored as the note would be noticed.
    server.setRoutes({Route::reply("/notes/x.txt", 404, "no")});
    params.downloadHosts = server.host();
    ASSERT_TRUE(parse(versionFile("<Version VerNo=\"5.2\" VersionNote=\"notes/x.txt\"/>")));
    EXPECT_EQ(checker.GetVersionList().at(0).note, L"");
    EXPECT_FALSE(exists(data / L"VersionNote.txt"));
}

} // namespace
