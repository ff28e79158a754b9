#include "VersionChoice.h"
#include "common/InstallNames.h"
#include "common/DecimalText.h"
#include "common/Path.h"
#include "common/PlainName.h"
#include "xml/XML.h"
#include <windows.h>
#include <cwchar>

namespace quelo::launcher {
std::wstring chooseVersionFolder(const std::wstring& root)
{
    XML xml;
    if (!xml.LoadFile(root + kLauncherXml) || !xml.FindElement(L"LauncherInfo")) return root;
    xml.IntoElement();
    std::wstring best;
    long bestIndex = -1;
    while (xml.FindElement(L"VersionInfo")) {
        const std::wstring path = xml.GetAttribute(L"queloPath");
        // One plain folder name below the root, naming a folder: anything else (a path that
        // climbs out with "..", a file) could load a module from outside the installation.
        if (!isPlainName(path) || !folderExists(root + path)) continue;
        const long index = leadingDecimal(xml.GetAttribute(L"Index"));
        if (path.empty() || index == -1) continue;
        if (leadingDecimal(xml.GetAttribute(L"Enable")) == 0) continue;
        if (index > bestIndex) {
            bestIndex = index;
            best = path;
        }
    }
    return best.empty() ? root : root + best + L"\\";
}

} // namespace quelo::launcher
