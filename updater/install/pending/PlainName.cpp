/*
 * Tests whether a text can serve as a single Windows file or folder name. Cheap character checks
 * run first, the device name check last.
 */
#include "updater/install/pending/PlainName.h"
#include <cwctype>

namespace quelo {

namespace {

std::wstring upperAscii(std::wstring s)
{
    for (auto& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

bool isDeviceName(const std::wstring& name)
{
    // Only the part before the first dot counts, without trailing spaces: "con .txt" gives "CON "
    // and then "CON", a device.
    std::wstring stem = upperAscii(name.substr(0, name.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    static const wchar_t* const fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* f : fixed)
        if (stem == f) return true;
    // Exactly four characters, so "COM1" is reserved but "COM10" isn't.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
        const wchar_t d = stem[3];
        // Windows also takes superscript 1, 2 and 3 as port digits.
        if ((d >= L'0' && d <= L'9') || d == L'\u00B9' || d == L'\u00B2' || d == L'\u00B3') return true;
    }
    return false;
}

} // namespace

bool isPlainName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        if (c < 32) return false;
        switch (c) {
        case L'\\': case L'/': case L':': case L'*': case L'?': case L'"': case L'<': case L'>': case L'|':
            return false;
        default:
            break;
        }
    }
    // Win32 drops trailing dots and spaces, so "a." would open "a".
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !isDeviceName(name);
}

} // namespace quelo
