// "|"-separated host lists, as the update server's replies and the update core give them.
#pragma once
#include <string>
#include <vector>

namespace quelo {

// Splits at every "|": empty entries between two bars count, an empty list gives none.
inline std::vector<std::wstring> splitHostList(const std::wstring& list)
{
    std::vector<std::wstring> hosts;
    if (list.empty()) return hosts;
    size_t start = 0;
    for (;;) {
        const size_t bar = list.find(L'|', start);
        if (bar == std::wstring::npos) {
            hosts.push_back(list.substr(start));
            return hosts;
        }
        hosts.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
}

// True when the entry already names its scheme: "http:" anywhere, or "https:" at its start
// (used as it stands, with TLS).
inline bool hasHttpScheme(const std::wstring& entry)
{
    return entry.find(L"http:") != std::wstring::npos || entry.compare(0, 6, L"https:") == 0;
}

} // namespace quelo
