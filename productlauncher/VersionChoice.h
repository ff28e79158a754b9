// Which folder the launcher starts the product from: the current version of the install
// root's "Launcher.xml", read with the XML document.
#pragma once
#include <string>

namespace quelo::launcher {

// Among the file's VersionInfo entries whose queloPath is one plain folder name and whose
// folder root + queloPath exists (as a folder), whose Index is not -1 and whose Enable is not 0, the one with the largest
// Index (the first of equal ones; Index below 0 never). Its folder root + queloPath + "\";
// without such an entry (or without a readable file) the root itself. `root` ends with a
// backslash.
std::wstring chooseVersionFolder(const std::wstring& root);

} // namespace quelo::launcher
