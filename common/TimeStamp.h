// Local-time stamps.
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

// "%4d%.2d%.2d%.2d%.2d%.2d": year, month, day, hour, minute, second, 14 digits.
std::wstring timeStamp14(const SYSTEMTIME& t);
std::wstring localTimeStamp14();

} // namespace quelo
