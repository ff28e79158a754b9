/*
 * Checks the 14-digit time stamp, exactly for a fixed time and by shape alone for the current one.
 */
#include "common/TimeStamp.h"
#include <gtest/gtest.h>

TEST(TimeStamp, FourteenDigitsZeroPadded)
{
    SYSTEMTIME t{};
    t.wYear = 2013;
    t.wMonth = 4;
    t.wDay = 1;
    t.wHour = 7;
    t.wMinute = 5;
    t.wSecond = 9;
    // Year, then month 04, day 01, hour 07, minute 05 and second 09, each padded to two digits.
    EXPECT_EQ(quelo::timeStamp14(t), L"20130401070509");
    const std::wstring now = quelo::localTimeStamp14();
    ASSERT_EQ(now.size(), 14u);
    for (wchar_t c : now) EXPECT_TRUE(c >= L'0' && c <= L'9') << now;
}
