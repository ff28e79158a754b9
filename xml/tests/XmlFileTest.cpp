// Reading files (UTF-8 decoding and the read message) and writing them (UTF-8 encoding and the
// write message).
#include <gtest/gtest.h>

#include <string>

#include "xml/XML.h"
#include "testsupport/TestSupport.h"
#include "xml/tests/XmlTestSupport.h"

namespace {

using quelo::test::readFileOrEmpty;
using quelo::test::TempFolder;
using quelo::test::writeFile;

// The bytes are a std::string so that a case can hold a NUL, given with an explicit length.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::wstring text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase; a failure then shows the case's name instead of a dump of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class XmlLoadDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(XmlLoadDecoding, DecodesAndReports)
{
    const DecodeCase& c = GetParam();
    TempFolder dir{L"xml"};
    std::wstring path = dir / L"in.xml";
    ASSERT_TRUE(writeFile(path, c.bytes));
    XML x;
    // The return value is not checked; the decoded text and the message carry the test.
    x.LoadFile(path);
    EXPECT_EQ(x.GetDoc(), c.text);
    // Without any element the parse adds "No root element" (or "Empty document").
    std::wstring expected = std::to_wstring(c.bytes.size()) + L" bytes to " + std::to_wstring(c.text.size()) +
                            L" wide chars, " + (c.text.empty() ? L"Empty document" : L"No root element");
    // The first number counts the bytes of the file, not those decoded: "nul_first" must give "3
    // bytes to 0 wide chars, Empty document".
    EXPECT_EQ(x.GetResultText(), expected);
}

// Some literals are split because a hex escape takes every hex digit that follows, so "\x80A"
// would be one escape. In "overlong_accepted", 0xC1 0x81 gives (1 << 6) | 1 = 0x41, which is 'A'.
// In "beyond_unicode_not_limited" the code point is 0x1FFFFF; less 0x10000 and shifted right by 10
// it is 0x7BF, so the first unit becomes 0xDFBF, past the high surrogate range. No case may
// contain an element, since the expected message ends in a parse problem.
const DecodeCase kDecodeCases[] = {
    {"ascii", "Ab", L"Ab"},
    {"two_byte", "\xC3\xA9", L"\xE9"},
    {"three_byte", "\xE4\xB8\xAD", L"\x4E2D"},
    {"four_byte_pair", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
    {"overlong_accepted", "\xC1\x81\xE0\x81\x81", L"AA"},
    {"encoded_surrogate_kept", "\xED\xA0\x80", L"\xD800"},
    {"beyond_unicode_not_limited", "\xF7\xBF\xBF\xBF", L"\xDFBF\xDFFF"},
    {"continuation_as_lead",
     "\x80"
     "A",
     L"?A"},
    {"lead_then_ascii",
     "\xC3"
     "A",
     L"?A"},
    {"three_byte_broken",
     "\xE4\xB8"
     "A",
     L"?A"},
    {"bit3_lead_alone",
     "\xF8"
     "A",
     L"?A"},
    {"ff_alone",
     "\xFF\xFE"
     "A",
     L"??A"},
    {"any_high_byte_continues",
     "\xC3\xC3"
     "A",
     L"\xC3"
     L"A"},
    {"cut_two_byte", "A\xC3", L"A"},
    {"cut_three_byte", "A\xE4\xB8", L"A"},
    {"cut_four_byte", "A\xF0\x9F\x98", L"A"},
    {"nul_stops", std::string("A\0B", 3), L"A"},
    {"overlong_nul_stops",
     "A\xC0\x80"
     "B",
     L"A"},
    {"nul_first", std::string("\0AB", 3), L""},
    {"bom_is_text", "\xEF\xBB\xBF", L"\xFEFF"},
};

// No name generator is passed, so the instances are numbered by their place in the array, and
// inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, XmlLoadDecoding, ::testing::ValuesIn(kDecodeCases));

// GoogleTest builds a new fixture object for each test, so `dir` is constructed afresh every time.
class XmlFiles : public ::testing::Test {
protected:
    TempFolder dir{L"xml"};
};

TEST_F(XmlFiles, EmptyFileLoadsAsEmptyDocument)
{
    std::wstring path = dir / L"empty.xml";
    ASSERT_TRUE(writeFile(path, ""));
    XML x;
    // The read itself succeeds, as the byte counts in the message show; the load is false because
    // the parser refuses an empty text.
    EXPECT_FALSE(x.LoadFile(path));
    EXPECT_EQ(x.GetResultText(), L"0 bytes to 0 wide chars, Empty document");
}

TEST_F(XmlFiles, ByteOrderMarkBeforeDeclarationStillWellFormed)
{
    std::wstring path = dir / L"bom.xml";
    ASSERT_TRUE(writeFile(path, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r a=\"\xC3\xA9\"/>\r\n"));
    XML x;
    EXPECT_TRUE(x.LoadFile(path));
    // The byte order mark shrinks from three bytes to one unit and the accented letter from two to
    // one, hence 56 - 2 - 1 = 53.
    EXPECT_EQ(x.GetResultText(), L"56 bytes to 53 wide chars");
    ASSERT_TRUE(x.FindElement(L"r"));
    EXPECT_EQ(x.GetAttribute(L"a"), L"\xE9");
}

TEST_F(XmlFiles, NulInTheMiddleEndsTheText)
{
    std::wstring path = dir / L"middle_zero.xml";
    // The explicit length carries the string past its NUL: 10 characters, the NUL and 10 more make
    // 21. The unclosed <b> would spoil the parse if decoding went on.
    ASSERT_TRUE(writeFile(path, std::string("<a x='1'/>\0<b>garbage", 21)));
    XML x;
    EXPECT_TRUE(x.LoadFile(path));
    EXPECT_EQ(x.GetDoc(), L"<a x='1'/>");
    EXPECT_EQ(x.GetResultText(), L"21 bytes to 10 wide chars");
}

TEST_F(XmlFiles, IllFormedFileReportsReadAndParseText)
{
    std::wstring path = dir / L"bad.xml";
    ASSERT_TRUE(writeFile(path, "<a><b></a>"));
    XML x;
    EXPECT_FALSE(x.LoadFile(path));
    // Offsets count from 0 in the decoded text: 3 is the '<' of <b> and 7 is the slash of </a>.
    EXPECT_EQ(x.GetResultText(), L"10 bytes to 10 wide chars, End tag 'a' at offset 7 does not match start tag 'b' "
                                 L"at offset 3");
}

TEST_F(XmlFiles, MissingFileGivesTheErrorMessage)
{
    XML x;
    // An element is made current first, so that the zero position checked below can only come from
    // the failed load.
    ASSERT_TRUE(x.SetDoc(L"<old/>"));
    ASSERT_TRUE(x.FindElement());
    EXPECT_FALSE(x.LoadFile(dir / L"missing.xml"));
    EXPECT_EQ(x.GetResultText(), L"No such file or directory");
    EXPECT_EQ(x.GetCurrentPos(), 0u);
    // A null path must fail with some message, but its wording is left open.
    EXPECT_FALSE(x.LoadFile(static_cast<const wchar_t*>(nullptr)));
    EXPECT_FALSE(x.GetResultText().empty());
}

TEST_F(XmlFiles, LoadResetsPositions)
{
    std::wstring path = dir / L"a.xml";
    ASSERT_TRUE(writeFile(path, "<a><b/></a>"));
    XML x;
    ASSERT_TRUE(x.LoadFile(path));
    // These three calls leave <a> as parent and <b> as current, so the zeros after the second load
    // show a reset and not a fresh object's defaults.
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.FindChildElement());
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.LoadFile(path));
    EXPECT_EQ(x.GetParentPos(), 0u);
    EXPECT_EQ(x.GetCurrentPos(), 0u);
    EXPECT_EQ(x.GetChildPos(), 0u);
}

TEST_F(XmlFiles, SaveEmptyDocumentCreatesEmptyFile)
{
    std::wstring path = dir / L"empty_out.xml";
    XML x;
    EXPECT_TRUE(x.SaveFile(path));
    EXPECT_EQ(x.GetResultText(), L"0 wide chars to 0 bytes");
    // Tells an empty file from one that was never created, which the content check alone is not
    // relied on to do.
    EXPECT_EQ(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, true);
    EXPECT_EQ(readFileOrEmpty(path), "");
}

TEST_F(XmlFiles, SaveEncodesUtf8WithoutByteOrderMark)
{
    std::wstring path = dir / L"out.xml";
    XML x;
    // The value covers the two-, three- and four-byte forms: its four units become 2 + 3 + 4 = 9
    // bytes.
    x.SetDoc(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r v=\"\xE9\x4E2D\xD83D\xDE00\"/>\r\n");
    ASSERT_TRUE(x.SaveFile(path));
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r v=\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"/>\r\n";
    EXPECT_EQ(readFileOrEmpty(path), expected);
    EXPECT_EQ(x.GetResultText(),
              std::to_wstring(x.GetDoc().size()) + L" wide chars to " + std::to_wstring(expected.size()) + L" bytes");
    // Loading the file again must give the same text, so the two conversions are checked against
    // each other as well.
    XML back;
    EXPECT_TRUE(back.LoadFile(path));
    EXPECT_EQ(back.GetDoc(), x.GetDoc());
}

TEST_F(XmlFiles, SaveTurnsLoneSurrogatesIntoQuestionMarks)
{
    std::wstring path = dir / L"sur.xml";
    XML x;
    // Each surrogate is alone for a different reason: 0xD800 is followed by a letter, 0xDC00 has
    // no high half before it, and 0xD83D ends the text. The literal is split so that the 'a' is
    // not read as another hex digit.
    x.SetDoc(L"<r v=\"\xD800"
             L"a\xDC00\"/>\xD83D");
    ASSERT_TRUE(x.SaveFile(path));
    EXPECT_EQ(readFileOrEmpty(path), "<r v=\"?a?\"/>?");
    // Every unit here becomes one byte, the three "?" included, so both counts are 13.
    EXPECT_EQ(x.GetResultText(), L"13 wide chars to 13 bytes");
}

TEST_F(XmlFiles, SaveTruncatesALongerFile)
{
    std::wstring path = dir / L"trunc.xml";
    // Much longer than the four bytes saved over it, so any leftover tail would show in the
    // comparison.
    ASSERT_TRUE(writeFile(path, std::string(1000, 'x')));
    XML x;
    x.SetDoc(L"<a/>");
    ASSERT_TRUE(x.SaveFile(path));
    EXPECT_EQ(readFileOrEmpty(path), "<a/>");
}

TEST_F(XmlFiles, SaveIntoMissingFolderFails)
{
    XML x;
    x.SetDoc(L"<a/>");
    // Saving does not create the missing parent folders, and the failure leaves the document's
    // text as it was.
    EXPECT_FALSE(x.SaveFile(dir / L"no\\such\\folder.xml"));
    EXPECT_EQ(x.GetResultText(), L"No such file or directory");
    EXPECT_EQ(x.GetDoc(), L"<a/>");
}

} // namespace

namespace {

// A state file is read while another process holds it: a holder that shares everything does
// not stop the read, and one that shares nothing (a writer's moment) is waited out briefly.
TEST(XmlFileShared, LoadsAFileThatAnotherProcessHolds)
{
    // With "none" the load can succeed only once the 300 ms hold is over, so LoadFile has to keep
    // trying for what remains of it.
    struct Case {
        const wchar_t* share;
        long holdMs;
    } cases[] = {{L"rwd", -1}, {L"rw", -1}, {L"none", 300}};
    for (const Case& c : cases) {
        // Adds the share mode to any failure message of this pass, as the loop runs all cases
        // inside one test.
        SCOPED_TRACE(quelo::test::narrow(c.share));
        quelo::test::TempFolder dir{L"xs"};
        const std::wstring path = dir / L"Launcher.xml";
        ASSERT_TRUE(quelo::test::writeFile(path, "<LauncherInfo><VersionInfo No=\"5.1\"/></LauncherInfo>"));
        quelo::test::Process holder;
        ASSERT_TRUE(quelo::test::holdFileOpen(path, c.share, c.holdMs, holder));
        // Declared after `dir` and `holder`, so it is destroyed before both at the end of each
        // pass.
        quelo::test::EndOnExit end{holder};
        XML x;
        EXPECT_TRUE(x.LoadFile(path)) << quelo::test::narrow(x.GetResultText());
        // Called straight after the load, without FindElement: with no current element the search
        // must still reach the root's child.
        EXPECT_TRUE(x.FindChildElement(L"VersionInfo"));
    }
}

} // namespace
