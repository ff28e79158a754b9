/*
 * Checks the configured site address and hands it to the shell only when it passes, logging both
 * refusals and results.
 */
#include "WebSite.h"
#include "updater/base/ServerSettings.h"
#include "updater/base/UpdateLog.h"
#include <shellapi.h>
#include <cwchar>

namespace quelo {

bool isWebAddress(const std::wstring& site)
{
    auto hasScheme = [&](const wchar_t* prefix) {
        const size_t n = wcslen(prefix);
        return site.size() > n && _wcsnicmp(site.c_str(), prefix, n) == 0;
    };
    if (!hasScheme(L"http://") && !hasScheme(L"https://")) return false;
    for (wchar_t c : site)
        if (c <= L' ' || c == L'"' || c == 0x7f) return false;
    return true;
}

bool openProductWebSite()
{
    const std::wstring site = productWebSite();
    if (!isWebAddress(site)) {
        WriteLog(L"UpdateUI::openWebSite, not a web address, strSite=%s", site.c_str());
        return false;
    }
    const INT_PTR r =
        reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", site.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    WriteLog(L"UpdateUI::openWebSite, strSite=%s, nResult=%d", site.c_str(), static_cast<int>(r));
    // ShellExecuteW reports success as a value above 32; lower values are error codes.
    return r > 32;
}

} // namespace quelo
