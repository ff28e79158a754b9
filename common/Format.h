// printf-style formatting into UTF-16 with the Windows rules for wide formats: %s takes a
// wchar_t string, %S a narrow one. Results longer than maxUnits are cut to maxUnits.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

namespace quelo {

std::wstring FormatWideV(size_t maxUnits, const wchar_t* format, va_list args);
std::wstring FormatWide(size_t maxUnits, const wchar_t* format, ...);

} // namespace quelo
