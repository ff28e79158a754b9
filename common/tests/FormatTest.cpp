/*
 * Checks that FormatWide follows the Windows printf rules for wide text and cuts its result at a
 * limit given in characters. Each call formats directly and compares the text or its length.
 */
#include "common/Format.h"
#include <gtest/gtest.h>

TEST(FormatWide, WideStringsAndNumbersFollowWindowsRules)
{
    // In a wide format on Windows, %s takes a wide string and %S a narrow one; standard C reads %s
    // the other way.
    EXPECT_EQ(quelo::FormatWide(100, L"CmdLine=%s, StartProc=%d", L"-check -uid1", 2),
              L"CmdLine=-check -uid1, StartProc=2");
    EXPECT_EQ(quelo::FormatWide(100, L"[%4d-%.2d-%03d]", 2013, 4, 7), L"[2013-04-007]");
    EXPECT_EQ(quelo::FormatWide(100, L"%S", "narrow"), L"narrow");
}

TEST(FormatWide, CutsAtTheLimit)
{
    const std::wstring longText(3000, L'x');
    // The limit leaves out the terminator: 2046 characters fit whole into a limit of 2046, while
    // 2047 lose one.
    struct {
        size_t limit;
        size_t textLen;
        size_t expected;
    } cases[] = {
        {2046, 3000, 2046}, {2046, 2046, 2046}, {2046, 2047, 2046}, {2046, 10, 10}, {5000, 3000, 3000}, {1, 3, 1},
    };
    for (const auto& c : cases) {
        const std::wstring text(c.textLen, L'y');
        EXPECT_EQ(quelo::FormatWide(c.limit, L"%s", text.c_str()).size(), c.expected) << c.limit << " " << c.textLen;
    }
    // A zero limit and a null format both give empty text.
    EXPECT_EQ(quelo::FormatWide(0, L"abc"), L"");
    EXPECT_EQ(quelo::FormatWide(10, nullptr), L"");
}
