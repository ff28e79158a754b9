/*
 * Turns wide text into numbers or checks that it is all digits, with no way to report a parse
 * error.
 */
#include "DecimalText.h"
#include <cwchar>

namespace quelo {

std::uint64_t leadingDigitsU64(const std::wstring& text)
{
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    return value;
}

long leadingDecimal(const std::wstring& text)
{
    // A value outside the range of long is clamped to LONG_MIN or LONG_MAX.
    return std::wcstol(text.c_str(), nullptr, 10);
}

bool allDigits(const std::wstring& text)
{
    if (text.empty()) return false;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

} // namespace quelo
