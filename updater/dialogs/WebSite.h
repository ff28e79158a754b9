// Opening the product web site (a setting) from the dialogs' links.
#pragma once
#include <string>

namespace quelo {

// True for an http or https address without blanks or quotes: the only text the shell is
// asked to open, so that a changed setting cannot start a program or open a file.
bool isWebAddress(const std::wstring& site);

// Opens the product web site with the shell's "open" verb; false when the setting is no web
// address or the shell fails.
bool openProductWebSite();

} // namespace quelo
