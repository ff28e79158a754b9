#include "ExperienceClient.h"
#include "common/Format.h"

namespace quelo {

std::wstring encodeExperienceContext(const std::wstring& detail)
{
    static const wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring out;
    out.reserve(detail.size());
    for (wchar_t c : detail) {
        if (c == L' ') {
            out += L"%20";
        } else if (c == L'"' || c < 0x20) {
            out.push_back(L'%');
            out.push_back(hex[(c >> 4) & 0xF]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::wstring experienceClientParameters(const std::wstring& detail, const SYSTEMTIME& t)
{
    return L"-context-" + encodeExperienceContext(detail) +
           FormatWide(260, L" -time-%04d%02d%02d%02d%02d%02d -product-%s", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond, L"quelolauncher");
}

} // namespace quelo
