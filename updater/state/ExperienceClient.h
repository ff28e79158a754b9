// The command line of the product's experience client "quelouec.exe", which the updater
// starts after an early failure with the failure's detail text.
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

constexpr const wchar_t* kExperienceClientProgram = L"quelouec.exe";

// The detail as one command-line argument. The text can hold what a server sent, so every
// character that could end or split an argument is percent-encoded: blanks ("%20"), double
// quotes ("%22") and all control characters (tab, line ends, ...).
std::wstring encodeExperienceContext(const std::wstring& detail);

// "-context-" + the encoded detail, then " -time-%04d%02d%02d%02d%02d%02d -product-quelolauncher"
// with the local time (that second part is limited to 260 characters). When the whole would be
// longer than `maxLength`, the encoded detail is shortened (never inside an escape or a
// surrogate pair) so that the time and product arguments still reach the client.
std::wstring experienceClientParameters(const std::wstring& detail, const SYSTEMTIME& localTime,
                                        std::size_t maxLength = std::wstring::npos);

// The longest command line a process can be started with, in characters, without its end.
constexpr std::size_t kMaxCommandLineLength = 32767 - 1;

} // namespace quelo
