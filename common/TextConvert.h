// Conversions between UTF-16 and the narrow encodings (UTF-8 and the ANSI code page).
// Invalid input is replaced, never an error: these feed logs, paths and protocol text.
#pragma once
#include <string>

namespace quelo {

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);

// ASCII-only case folding: the rule for names and paths compared "ignoring case".
std::wstring AsciiLower(std::wstring s);
bool EqualsNoCaseAscii(const std::wstring& a, const std::wstring& b);
// True when `s` begins with `prefix`, ignoring ASCII case.
bool StartsWithNoCaseAscii(const std::wstring& s, const std::wstring& prefix);

} // namespace quelo
