// Where the updater talks to, and the key it shares with the update server. Each is a build
// setting (CMake cache variables of the same names, see the README; empty keeps the default
// in ServerSettings.cpp). In a build made for tests (QUELO_TEST_SEAMS) an environment variable
// of the same purpose replaces it for one process, so tests point the updater at a local test
// server; the release build reads no environment. Read at every use, so a test may change them
// between runs in one process.
#pragma once
#include <windows.h>
#include <string>

namespace quelo {

// The default update server host (also the host of both reports). QUELO_UPDATE_HOST.
std::wstring defaultUpdateHost();
// The rule server host, the second entry of the check's host list. QUELO_RULE_HOST.
std::wstring ruleServerHost();
// The product web site. QUELO_PRODUCT_SITE.
std::wstring productWebSite();
// The key string of the verify key. QUELO_VERIFY_KEY.
std::wstring verifyKeyString();

} // namespace quelo
