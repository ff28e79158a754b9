/*
 * Checks the conversions between wide text, UTF-8 and the ANSI code page, and the ASCII-only case
 * helpers. Conversions are compared in both directions where possible, with attention to empty
 * text, embedded nulls and broken input.
 */
#include "common/TextConvert.h"
#include <gtest/gtest.h>

namespace {

TEST(TextConvert, Utf8RoundTripIncludingSurrogatePairs)
{
    // Covers UTF-8 lengths from one to four bytes. The last symbol is a surrogate pair, two
    // wchar_t on Windows, and must become one four-byte sequence rather than two of three.
    const std::wstring wide = L"Quelo \u4E2D\u6587 \u00E9 \U0001F600 end";
    const std::string utf8 = quelo::WideToUtf8(wide);
    EXPECT_EQ(utf8, "Quelo \xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9 \xF0\x9F\x98\x80 end");
    EXPECT_EQ(quelo::Utf8ToWide(utf8), wide);
}

TEST(TextConvert, EmptyAndEmbeddedNul)
{
    EXPECT_EQ(quelo::Utf8ToWide(""), L"");
    EXPECT_EQ(quelo::WideToUtf8(L""), "");
    EXPECT_EQ(quelo::Utf8ToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(TextConvert, InvalidUtf8IsReplacedNotDropped)
{
    // The literal is split because a hex escape takes every hex digit after it: "\xFFb" would be
    // read as one character.
    const std::wstring w = quelo::Utf8ToWide("a\xFF"
                                             "b");
    // One replacement character stands for the bad byte, and its neighbours stay. Its exact value
    // is not checked.
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], L'a');
    EXPECT_EQ(w[2], L'b');
}

TEST(TextConvert, AnsiRoundTripOfAscii)
{
    // Only ASCII is used, as other characters depend on the code page of the machine.
    EXPECT_EQ(quelo::WideToAnsi(L"d:\\apps\\quelo"), "d:\\apps\\quelo");
    EXPECT_EQ(quelo::AnsiToWide("C:\\x"), L"C:\\x");
}

TEST(TextConvert, AsciiCaseRules)
{
    EXPECT_EQ(quelo::AsciiLower(L"AbC\u00C4"), L"abc\u00C4");
    EXPECT_TRUE(quelo::EqualsNoCaseAscii(L"Quelo.EXE", L"quelo.exe"));
    // Letters outside ASCII are not folded, so capital and small a-umlaut count as different.
    EXPECT_FALSE(quelo::EqualsNoCaseAscii(L"\u00C4", L"\u00E4"));
    EXPECT_FALSE(quelo::EqualsNoCaseAscii(L"ab", L"abc"));
    EXPECT_TRUE(quelo::StartsWithNoCaseAscii(L"-NormalUpdate|x", L"-normalupdate"));
    // A text shorter than the prefix cannot match, even if it agrees as far as it goes.
    EXPECT_FALSE(quelo::StartsWithNoCaseAscii(L"-norm", L"-normalupdate"));
}

} // namespace
