// The uninstaller's window images: 21 PNG files compiled into the program and registered
// with the toolkit as "dll:///res/<name>", reached through the assign "uninstall".
#pragma once
#include <string>

namespace quelo {

// Registers the images (once per process) and maps "uninstall" to "dll:///res".
void registerUninstallImages();

// "uninstall:" + name.
std::wstring uninstallImage(const wchar_t* name);

} // namespace quelo
