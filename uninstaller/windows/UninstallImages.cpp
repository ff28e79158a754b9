/*
 * Makes the embedded images reachable by name: the table is registered on the first call only, the
 * assign is added on every call, and uninstallImage builds names that resolve through that assign.
 */
#include "UninstallImages.h"
#include "uitoolkit/resources/LuAssignLib.h"
#include "uitoolkit/resources/LuResourceLib.h"

// Generated from uninstaller/resources/res (see the CMake file).
const LuEmbeddedTable& uninstallImageTable();

namespace quelo {

void registerUninstallImages()
{
    static bool registered = false;
    if (!registered) {
        LuResourceLib::instance().registerEmbedded(uninstallImageTable());
        registered = true;
    }
    LuAssignLib::instance().addAssign(L"uninstall", L"dll:///res");
}

std::wstring uninstallImage(const wchar_t* name)
{
    return std::wstring(L"uninstall:") + name;
}

} // namespace quelo
