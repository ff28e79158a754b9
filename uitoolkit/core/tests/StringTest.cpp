/*
 * Tests the string's shared storage, comparison, searching, slicing, replacing and number
 * formatting, then lookup in the string list. Sharing is observed through c_str(): equal pointers
 * mean one common buffer, and after a write the writer must have its own while other holders keep
 * the old text. Many results are converted with n() to narrow text, which compares directly with
 * plain literals.
 */
#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"
#include "uitoolkit/core/LuString.h"
#include "uitoolkit/core/LuStringList.h"

namespace {

std::string n(const LuString& s)
{
    return quelo::test::narrow(s.toStdWString());
}

TEST(LuString, CopiesShareUntilWritten)
{
    LuString a(L"shared text");
    LuString b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.shareCount(), 2);
    b.append(L'!');
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_EQ(a, LuString(L"shared text"));
    EXPECT_EQ(b, LuString(L"shared text!"));
    // b left the common buffer when it was written, so a is the sole holder again.
    EXPECT_EQ(a.shareCount(), 1);
    LuString c = a;
    c.toUpper();
    EXPECT_EQ(a, LuString(L"shared text"));
    EXPECT_EQ(c, LuString(L"SHARED TEXT"));
    LuString d = a;
    // Shortening is a write too: a terminator placed in the shared buffer would cut off a as well.
    d.truncate(6);
    EXPECT_EQ(n(a), "shared text");
    EXPECT_EQ(n(d), "shared");
    // An unshared string grows in place once it has room.
    LuString e(L"x");
    e.append(L"yyyyyyyyyy");
    const wchar_t* before = e.c_str();
    // Capacity is the length that can be reached without moving, so filling up to exactly that
    // many characters must keep the pointer.
    int cap = e.capacity();
    while (e.length() < cap) e.append(L'z');
    EXPECT_EQ(e.c_str(), before);
}

TEST(LuString, EmptyStringsShareOneBlock)
{
    LuString a, b(L""), c(static_cast<const wchar_t*>(nullptr)), d(L"abc");
    // Four routes to an empty string: default, empty literal, null pointer and truncation. The
    // last must give up its own buffer for the common one.
    d.truncate(0);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.c_str(), c.c_str());
    EXPECT_EQ(a.c_str(), d.c_str());
    EXPECT_EQ(a.c_str()[0], 0);
    EXPECT_TRUE(d.isEmpty());
}

TEST(LuString, NarrowTextComesFromTheAnsiCodePage)
{
    // Plain ASCII keeps the result independent of the machine's code page.
    LuString s("plain ascii 123");
    EXPECT_EQ(s, LuString(L"plain ascii 123"));
    EXPECT_EQ(LuString(static_cast<const char*>(nullptr)).length(), 0);
}

TEST(LuString, CompareByLengthFirst)
{
    // Length decides before content, so "zz" sorts ahead of "aaa"; this is not alphabetical order.
    // With equal lengths the character codes decide, and 'A' (65) comes before 'a' (97).
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } cases[] = {{L"b", L"aa", -1}, {L"zz", L"aaa", -1},   {L"abc", L"abd", -1}, {L"abd", L"abc", 1},
                 {L"", L"a", -1},   {L"same", L"same", 0}, {L"ABC", L"abc", -1}};
    for (const Case& c : cases) {
        int r = LuString(c.a).compare(LuString(c.b));
        // Reduces the result to -1, 0 or 1, since the test relies on its sign and not its size: 7
        // gives 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << n(c.a) << " vs " << n(c.b);
        EXPECT_EQ(LuString(c.a) == LuString(c.b), c.sign == 0);
    }
}

TEST(LuString, FindForwardsAndBackwards)
{
    // The dots are at 1, 3, 5 and 6, and the string has 8 characters.
    LuString s(L"a.b.c..d");
    EXPECT_EQ(s.find(L'.'), 1);
    EXPECT_EQ(s.find(L'.', 2), 3);
    EXPECT_EQ(s.find(L'x'), LuString::npos);
    EXPECT_EQ(s.findLast(L'.'), 6);
    EXPECT_EQ(s.findLast(L'.', 4), 3);
    // The start position itself is included in a backward search.
    EXPECT_EQ(s.findLast(L'a', 0), 0);
    EXPECT_EQ(s.find(LuString(L"..")), 5);
    // The match begins at 4, ahead of the start position, and so does not count even though it
    // reaches past 5.
    EXPECT_EQ(s.find(LuString(L"c.."), 5), LuString::npos);
    EXPECT_EQ(s.findLast(LuString(L".")), 6);
    EXPECT_EQ(s.findLast(LuString(L"b.c")), 2);
    // A needle of 9 characters cannot fit into 8, and the backward search must cope with having no
    // valid start.
    EXPECT_EQ(s.findLast(LuString(L"a.b.c..d!")), LuString::npos);
    EXPECT_EQ(LuString().find(L'a'), LuString::npos);
    EXPECT_EQ(LuString().findLast(L'a'), LuString::npos);
}

TEST(LuString, Substrings)
{
    LuString s(L"uninstall:arrow.png");
    EXPECT_EQ(n(s.left(9)), "uninstall");
    EXPECT_EQ(n(s.right(4)), ".png");
    EXPECT_EQ(n(s.mid(10, 5)), "arrow");
    EXPECT_EQ(n(s.mid(10)), "arrow.png");
    // Out-of-range arguments are clamped: a start behind the end or a negative count gives an
    // empty string, and a count that is too large stops at the end.
    EXPECT_EQ(n(s.mid(100)), "");
    EXPECT_EQ(n(s.left(-1)), "");
    EXPECT_EQ(n(s.left(100)), "uninstall:arrow.png");
    EXPECT_EQ(s.left(100).c_str(), s.c_str()); // the whole string is shared, not copied
    EXPECT_EQ(n(s.mid(15, 100)), ".png");
}

TEST(LuString, ReplaceAllOccurrences)
{
    // The search goes on behind the inserted text, so "aXa" with a to aa ends as "aaXaa" instead
    // of growing forever. Matches do not overlap, which turns "aaaa" into "bb", and an empty
    // search text changes nothing.
    struct Case {
        const wchar_t* s;
        const wchar_t* from;
        const wchar_t* to;
        const char* want;
    } cases[] = {{L"a\\b\\c", L"\\", L"/", "a/b/c"},  {L"aaaa", L"aa", L"b", "bb"},
                 {L"xyz", L"q", L"r", "xyz"},         {L"abab", L"ab", L"", ""},
                 {L"one", L"one", L"three", "three"}, {L"aXa", L"a", L"aa", "aaXaa"},
                 {L"abc", L"", L"z", "abc"}};
    for (const Case& c : cases) {
        LuString s(c.s);
        // This copy shares the buffer, so replace has to detach before it edits.
        LuString keep = s;
        s.replace(c.from, c.to);
        EXPECT_EQ(n(s), c.want);
        EXPECT_EQ(n(keep), quelo::test::narrow(c.s));
    }
}

TEST(LuString, AppendToItself)
{
    LuString s(L"ab");
    // The source is the string's own buffer, which may move while growing. The length goes from 2
    // to 4 to 8.
    s.append(s);
    s += s;
    EXPECT_EQ(n(s), "abababab");
    // Here the source is a pointer into the middle of the same buffer, so the text must be taken
    // before the old storage is released.
    s.append(s.c_str() + 2, 2);
    EXPECT_EQ(n(s), "ababababab");
    EXPECT_EQ(n(LuString(L"x") + LuString(L"y")), "xy");
}

TEST(LuString, NumbersInAnyRadix)
{
    // The last row is the smallest 64-bit value. Its magnitude, 2^63, does not fit a signed 64-bit
    // integer, so simply negating it would overflow.
    struct Case {
        long long v;
        int radix;
        const char* want;
    } cases[] = {{0, 10, "0"},
                 {-42, 10, "-42"},
                 {255, 16, "ff"},
                 {5, 2, "101"},
                 {35, 36, "z"},
                 {2147483648LL, 10, "2147483648"},
                 {-9223372036854775807LL - 1, 16, "-8000000000000000"}};
    for (const Case& c : cases) EXPECT_EQ(n(LuString::number(c.v, c.radix)), c.want);
}

TEST(LuString, UpperCaseAndTrailingTrim)
{
    EXPECT_EQ(n(LuString(L"Hello, World 1").toUpper()), "HELLO, WORLD 1");
    // The text ends in two backslashes; both go, while the one inside the path stays.
    LuString path(L"C:\\dir\\\\");
    EXPECT_EQ(n(path.trimTrailing(L'\\')), "C:\\dir");
    LuString all(L"////");
    EXPECT_TRUE(all.trimTrailing(L'/').isEmpty());
    EXPECT_EQ(n(LuString(L"abc").trimTrailing(L'/')), "abc");
}

TEST(LuStringList, IndexOfByEquality)
{
    LuStringList list{LuString(L"/silent"), LuString(L"-x"), LuString(L"/silent")};
    EXPECT_EQ(list.indexOf(LuString(L"/silent")), 0);
    EXPECT_EQ(list.indexOf(LuString(L"/silent"), 1), 2);
    EXPECT_EQ(list.indexOf(LuString(L"/SILENT")), -1);
    EXPECT_TRUE(list.contains(LuString(L"-x")));
    // Removal moves later entries down, so the second "/silent" goes from index 2 to 1.
    list.removeAt(0);
    EXPECT_EQ(list.indexOf(LuString(L"/silent")), 1);
    EXPECT_EQ(list.size(), 2);
}

} // namespace
