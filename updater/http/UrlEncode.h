// Percent-encoding of query values (the reports' values, and texts of the server's that go back
// to it in a query): the text's UTF-8 bytes up to the end or a zero byte; ASCII letters,
// digits, "-", "_" and "." stay, every other byte becomes "%XX" (upper case).
#pragma once
#include <string>

namespace quelo {

std::wstring UrlEncode(const std::wstring& text);

} // namespace quelo
