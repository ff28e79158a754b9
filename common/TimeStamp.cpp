/*
 * Formats a given or the current local time as sortable digits.
 */
#include "TimeStamp.h"
#include <cwchar>

namespace quelo {

std::wstring timeStamp14(const SYSTEMTIME& t)
{
    wchar_t buf[32];
    // 5 March 2024, 07:08:09 becomes "20240305070809".
    std::swprintf(buf, 32, L"%4d%.2d%.2d%.2d%.2d%.2d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return buf;
}

std::wstring localTimeStamp14()
{
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return timeStamp14(t);
}

} // namespace quelo
