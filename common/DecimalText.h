// Reading numbers from attribute texts the way the state files have always been read.
#pragma once
#include <cstdint>
#include <string>

namespace quelo {

// The leading decimal digits as a 64-bit number (no sign, no blanks); 0 when there are none.
std::uint64_t leadingDigitsU64(const std::wstring& text);
// A decimal integer as the C runtime reads it: optional blanks and sign, then leading digits;
// 0 when there are none.
long leadingDecimal(const std::wstring& text);
// True when the text is not empty and every character is a decimal digit.
bool allDigits(const std::wstring& text);

} // namespace quelo
