/*
 * Checks isPlainName, which tells whether a text can stand as a single file name under Windows,
 * with no path, stream or device meaning. One parameterised test runs over a table of names,
 * accepted ones first, and a separate test covers a name with a null inside, which the table's C
 * strings cannot carry.
 */
#include "common/PlainName.h"
#include <gtest/gtest.h>
#include <string>

namespace {

struct NameCase {
    const wchar_t* name;
    bool plain;
};

class PlainNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PlainNameTest, TellsPlainNamesFromTheRest)
{
    const NameCase& c = GetParam();
    // The brackets make a trailing blank visible in a failure message.
    EXPECT_EQ(quelo::isPlainName(c.name), c.plain) << "name: [" << std::wstring(c.name) << "]";
}

// Device names are matched without regard to case against the text before the first dot, so
// "aux.tar.gz" is refused, and blanks at the end of that text do not help "nul .txt". COM and LPT
// need exactly one digit after them, 0 to 9 or a superscript 1, 2 or 3, which is why COM10 passes.
const NameCase kCases[] = {
    {L"Quelo.exe", true},
    {L"5.1.0.2", true},
    {L"a", true},
    {L".hidden", true},
    {L"name with blanks.txt", true},
    {L"\u6587\u4ef6.dat", true},
    {L"CONSOLE", true}, // a device name only as the whole stem
    {L"COM10", true},
    {L"LPT", true},
    {L"xNUL", true},
    {L"NULx.txt", true},
    {L"COM\u00B4", true}, // an acute accent, not a superscript digit
    {L"", false},
    {L".", false},
    {L"..", false},
    {L"a\\b", false},
    {L"a/b", false},
    {L"C:", false},
    {L"file:stream", false},
    {L"..\\up", false},
    {L"wild*", false},
    {L"what?", false},
    {L"\"quoted\"", false},
    {L"<in", false},
    {L"out>", false},
    {L"pi|pe", false},
    {L"tab\there", false},
    {L"trailing.", false},
    {L"trailing ", false},
    {L"CON", false},
    {L"con", false},
    {L"Prn.txt", false},
    {L"aux.tar.gz", false},
    {L"NUL", false},
    {L"nul .txt", false},
    {L"COM0", false},
    {L"com9.log", false},
    {L"LPT1", false},
    {L"lpt0", false},
    {L"COM\u00B9", false},
    {L"LPT\u00B2.x", false},
    {L"lpt\u00B3", false},
    {L"CONIN$", false},
    {L"conout$.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Names, PlainNameTest, ::testing::ValuesIn(kCases));

TEST(PlainNameTest, RejectsAnEmbeddedNul)
{
    // The explicit length of 3 keeps the null and the b; without it the string would end at "a", a
    // plain name.
    EXPECT_FALSE(quelo::isPlainName(std::wstring(L"a\0b", 3)));
}

} // namespace
