// The two configurations the writer program alternates between, shared with the test that
// ends it in the middle of a rewrite. They are large, so that a rewrite takes a while.
#pragma once
#include "updater/control/CUpdateUtils.h"
#include <string>
#include <vector>

namespace quelo::test {

inline std::vector<VersionEntry> sampleEntries(wchar_t tag, int count = 3000)
{
    std::vector<VersionEntry> out;
    for (int i = 0; i < count; ++i) {
        VersionEntry e;
        e.No = std::wstring(1, tag) + L"." + std::to_wstring(i);
        e.queloPath = e.No;
        e.Index = count - i;
        out.push_back(e);
    }
    return out;
}

} // namespace quelo::test
