#include "VersionChoice.h"
#include "installstate/LauncherConfig.h"

namespace quelo::launcher {

std::wstring chooseVersionFolder(const std::wstring& root)
{
    // Entries naming anything but one plain folder below the root (a path that climbs out
    // with "..", a file) are dropped by the reader: they could load a module from outside the
    // installation.
    const LauncherConfigFile config = ReadLauncherConfig(root);
    const VersionEntry* current = launcherCurrentVersion(config.entries);
    return current ? root + current->queloPath + L"\\" : root;
}

} // namespace quelo::launcher
