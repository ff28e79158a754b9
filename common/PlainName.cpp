/*
 * Decides by text alone, without touching the disk, whether a name can serve as one path
 * component. isPlainName rejects special names, bad characters and bad endings first, then leaves
 * device names to isReservedDeviceName.
 */
#include "PlainName.h"
#include <cwctype>

namespace quelo {
namespace {

bool isInvalidNameCharacter(wchar_t c)
{
    if (c < 32) return true;
    switch (c) {
    case L'\\':
    case L'/':
    case L':':
    case L'*':
    case L'?':
    case L'"':
    case L'<':
    case L'>':
    case L'|':
        return true;
    default:
        return false;
    }
}

std::wstring upperAscii(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

} // namespace

// The device part of a name: everything before the first dot, without trailing blanks (the
// system drops those too, so "NUL .txt" still opens the device).
bool isReservedDeviceName(const std::wstring& name)
{
    // Without a dot, find gives npos and substr takes the whole name. "nul.tar.gz" is reduced to
    // "nul" and compared as "NUL".
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    stem = upperAscii(stem);
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" || stem == L"CONOUT$")
        return true;
    // Exactly four characters are required, so "COM1" is reserved but "COM10" is not.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
        const wchar_t digit = stem[3];
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
    }
    return false;
}

bool isPlainName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (isInvalidNameCharacter(c)) return false;
    // back() needs the empty name to have been refused above.
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !isReservedDeviceName(name);
}

} // namespace quelo
