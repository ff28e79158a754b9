/*
 * Turns a failure's detail text into command-line parameters for another program. The text is
 * escaped first and measured afterwards, because escapes lengthen it: one blank becomes three
 * characters. If the whole is over the limit, the end of the detail is cut off while the head and
 * the tail stay complete.
 */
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
            // Two digits are enough, as the values that get here are at most 0x22; a tab gives
            // "%09".
            out.push_back(hex[(c >> 4) & 0xF]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::wstring experienceClientParameters(const std::wstring& detail, const SYSTEMTIME& t, std::size_t maxLength)
{
    const std::wstring head = L"-context-";
    const std::wstring tail = FormatWide(260, L" -time-%04d%02d%02d%02d%02d%02d -product-%s", t.wYear, t.wMonth, t.wDay,
                                         t.wHour, t.wMinute, t.wSecond, L"quelolauncher");
    std::wstring context = encodeExperienceContext(detail);
    const std::size_t fixed = head.size() + tail.size();
    // Comparing first avoids an unsigned wrap-around; when the fixed parts alone fill the limit,
    // the whole detail is dropped.
    const std::size_t room = maxLength > fixed ? maxLength - fixed : 0;
    if (context.size() > room) {
        // With "ab%20" and room for 4, a plain cut would leave "ab%2"; the loop finds the percent
        // sign two back and cuts to "ab".
        std::size_t cut = room;
        // Keep every "%XX" whole and a surrogate pair together.
        for (std::size_t back = 1; back <= 2 && back <= cut; ++back) {
            if (context[cut - back] == L'%') {
                cut -= back;
                break;
            }
        }
        if (cut > 0 && IS_HIGH_SURROGATE(context[cut - 1])) --cut;
        context.resize(cut);
    }
    return head + context + tail;
}

} // namespace quelo
