/*
 * Asks the system for a fresh GUID and returns it as text.
 */
#include "GuidText.h"
#include <windows.h>
#include <objbase.h>

namespace quelo {

std::wstring newGuidText()
{
    GUID guid{};
    if (FAILED(::CoCreateGuid(&guid))) return {};
    // The text takes 38 characters and its ending zero, 39 in all.
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

} // namespace quelo
