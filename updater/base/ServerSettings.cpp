// The built-in server settings, in one translation unit so that a build with other settings
// (the demo's) compiles only this file again. The environment replaces them only in a build
// made for tests (QUELO_TEST_SEAMS); what ships reads none of it.
#include "updater/base/ServerSettings.h"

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

// 0 keeps even a test build to the built-in values.
#ifndef QUELO_SETTINGS_FROM_ENVIRONMENT
#define QUELO_SETTINGS_FROM_ENVIRONMENT 1
#endif

namespace quelo {

namespace {

std::wstring setting(const wchar_t* name, const wchar_t* builtIn)
{
#if QUELO_TEST_SEAMS && QUELO_SETTINGS_FROM_ENVIRONMENT
    wchar_t buf[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    if (n > 0 && n < 1024) return std::wstring(buf, n);
#else
    (void)name;
#endif
    return builtIn;
}

} // namespace

std::wstring defaultUpdateHost()
{
    return setting(L"QUELO_UPDATE_HOST", QUELO_DEFAULT_UPDATE_HOST);
}

std::wstring ruleServerHost()
{
    return setting(L"QUELO_RULE_HOST", QUELO_RULE_SERVER_HOST);
}

std::wstring productWebSite()
{
    return setting(L"QUELO_PRODUCT_SITE", QUELO_PRODUCT_WEB_SITE);
}

std::wstring verifyKeyString()
{
    return setting(L"QUELO_VERIFY_KEY", QUELO_VERIFY_KEY);
}

} // namespace quelo
