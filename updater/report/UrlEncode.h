// Percent-encoding of report values: the text's UTF-8 bytes up to the end or a zero byte;
// ASCII letters, digits, "-", "_" and "." stay, every other byte becomes "%XX" (upper case).
#pragma once
#include <string>

namespace quelo {

std::wstring UrlEncode(const std::wstring& text);

} // namespace quelo
