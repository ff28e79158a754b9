/*
 * Converts text through two shared helpers that take the code page as a parameter, and compares
 * text with one shared ASCII folding rule. Each helper calls Windows twice, once to measure and
 * once to fill a string of that size.
 */
#include "TextConvert.h"
#include <windows.h>

namespace quelo {
namespace {

std::wstring toWide(UINT cp, const std::string& in)
{
    // Windows treats a zero length as an error, so empty text is answered here.
    if (in.empty()) return {};
    // Passing the length keeps embedded nulls and leaves no terminator in the count.
    int n = ::MultiByteToWideChar(cp, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(cp, 0, in.data(), static_cast<int>(in.size()), &out[0], n);
    return out;
}

std::string toNarrow(UINT cp, const std::wstring& in)
{
    if (in.empty()) return {};
    // The last two arguments must be null for CP_UTF8, or the call fails.
    int n = ::WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), &out[0], n, nullptr, nullptr);
    return out;
}

wchar_t lowerAscii(wchar_t c)
{
    // Letters outside A-Z stay as they are, so results do not depend on the locale.
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8)
{
    return toWide(CP_UTF8, utf8);
}
std::string WideToUtf8(const std::wstring& wide)
{
    return toNarrow(CP_UTF8, wide);
}
std::wstring AnsiToWide(const std::string& ansi)
{
    return toWide(CP_ACP, ansi);
}
std::string WideToAnsi(const std::wstring& wide)
{
    return toNarrow(CP_ACP, wide);
}

std::wstring AsciiLower(std::wstring s)
{
    for (auto& c : s) c = lowerAscii(c);
    return s;
}

bool EqualsNoCaseAscii(const std::wstring& a, const std::wstring& b)
{
    // Folding maps one unit to one unit, so different lengths can never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCaseAscii(const std::wstring& s, const std::wstring& prefix)
{
    if (prefix.size() > s.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(s[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

} // namespace quelo
