// The installer's error and step texts: printf-style with the wide rules (%s takes a wchar_t
// string), cut to the length the update log keeps of one message, since every one of them is
// logged or reported.
#pragma once
#include <string>

namespace quelo {

std::wstring FormatInstallText(const wchar_t* format, ...);

} // namespace quelo
