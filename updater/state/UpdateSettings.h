// Build settings of the update server side. Override them with compile definitions.
#pragma once

#ifndef QUELO_DEFAULT_UPDATE_HOST
#define QUELO_DEFAULT_UPDATE_HOST L"update.quelo.example"
#endif
#ifndef QUELO_RULE_SERVER_HOST
#define QUELO_RULE_SERVER_HOST L"rule.quelo.example"
#endif

namespace quelo {

constexpr const wchar_t* kDefaultUpdateHost = QUELO_DEFAULT_UPDATE_HOST;
constexpr const wchar_t* kRuleServerHost = QUELO_RULE_SERVER_HOST;

} // namespace quelo
