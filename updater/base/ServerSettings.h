// Where the updater talks to, and the key it shares with the update server. Each has a
// built-in default (a build setting, changed with a compile definition) and can be replaced
// for one process by an environment variable of the same purpose; tests and demonstrations
// point the updater at a local test server that way. Read at every use, so a test may change
// them between runs in one process.
#pragma once
#include <windows.h>
#include <string>

#ifndef QUELO_DEFAULT_UPDATE_HOST
#define QUELO_DEFAULT_UPDATE_HOST L"update.quelo.example"
#endif
#ifndef QUELO_RULE_SERVER_HOST
#define QUELO_RULE_SERVER_HOST L"rule.quelo.example"
#endif
#ifndef QUELO_PRODUCT_WEB_SITE
#define QUELO_PRODUCT_WEB_SITE L"http://www.quelo.example/"
#endif
// The 48-character key string that the verify key hashes together with the request's values.
#ifndef QUELO_VERIFY_KEY
#define QUELO_VERIFY_KEY L"q7Lw2Rz9Xc4Vb8Nm1Kj6Hg3Fd5Sa0PoIuYtReWqAzSxDcVfB"
#endif

// 0 builds an updater that reads only the built-in values.
#ifndef QUELO_SETTINGS_FROM_ENVIRONMENT
#define QUELO_SETTINGS_FROM_ENVIRONMENT 1
#endif

namespace quelo {

namespace settings_detail {
inline std::wstring fromEnvironment(const wchar_t* name, const wchar_t* fallback)
{
    if (!QUELO_SETTINGS_FROM_ENVIRONMENT) return fallback;
    wchar_t buf[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    if (n > 0 && n < 1024) return std::wstring(buf, n);
    return fallback;
}
} // namespace settings_detail

// The default update server host (also the host of both reports). QUELO_UPDATE_HOST.
inline std::wstring defaultUpdateHost()
{
    return settings_detail::fromEnvironment(L"QUELO_UPDATE_HOST", QUELO_DEFAULT_UPDATE_HOST);
}
// The rule server host, the second entry of the check's host list. QUELO_RULE_HOST.
inline std::wstring ruleServerHost()
{
    return settings_detail::fromEnvironment(L"QUELO_RULE_HOST", QUELO_RULE_SERVER_HOST);
}
// The product web site. QUELO_PRODUCT_SITE.
inline std::wstring productWebSite()
{
    return settings_detail::fromEnvironment(L"QUELO_PRODUCT_SITE", QUELO_PRODUCT_WEB_SITE);
}
// The key string of the verify key. QUELO_VERIFY_KEY.
inline std::wstring verifyKeyString()
{
    return settings_detail::fromEnvironment(L"QUELO_VERIFY_KEY", QUELO_VERIFY_KEY);
}

} // namespace quelo
