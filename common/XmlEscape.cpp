/*
 * Copies text character by character, replacing the five XML special characters.
 */
#include "XmlEscape.h"

namespace quelo {

std::wstring EscapeXmlAttribute(const std::wstring& value)
{
    std::wstring out;
    out.reserve(value.size());
    for (wchar_t c : value) {
        switch (c) {
        // Inserted ampersands are not scanned again, but an entity already present in the input
        // has its ampersand escaped once more.
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace quelo
