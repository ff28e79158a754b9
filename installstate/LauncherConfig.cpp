#include "installstate/LauncherConfig.h"
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/InstallNames.h"
#include "common/Path.h"
#include "common/PlainName.h"
#include "common/TextConvert.h"
#include "common/XmlEscape.h"
#include "xml/XML.h"

namespace quelo {
namespace {

int readDecimal(const std::wstring& text)
{
    return static_cast<int>(leadingDecimal(text));
}

// The entry with the largest Index above -1 among those `counts` lets in; the first of equal.
template <typename Counts>
const VersionEntry* largestIndex(const std::vector<VersionEntry>& entries, Counts counts)
{
    const VersionEntry* best = nullptr;
    int bestIndex = -1;
    for (const VersionEntry& e : entries) {
        if (counts(e) && e.Index > bestIndex) {
            best = &e;
            bestIndex = e.Index;
        }
    }
    return best;
}

} // namespace

std::wstring launcherConfigPath(const std::wstring& root)
{
    return root + kLauncherXml;
}

LauncherConfigFile ReadLauncherConfig(const std::wstring& root)
{
    LauncherConfigFile out;
    XML xml;
    if (!xml.LoadFile(launcherConfigPath(root)) || !xml.FindElement(L"LauncherInfo")) return out;
    out.read = true;
    xml.IntoElement();
    while (xml.FindElement(L"VersionInfo")) {
        VersionEntry e;
        e.queloPath = xml.GetAttribute(L"queloPath");
        // The folder is root + queloPath: one plain folder name, or the entry could point the
        // updater (and the product launcher) outside the install root.
        if (!isPlainName(e.queloPath)) {
            out.refusedPaths.push_back(e.queloPath);
            continue;
        }
        if (!folderExists(root + e.queloPath + L"\\")) continue;
        e.No = xml.GetAttribute(L"No");
        e.First = readDecimal(xml.GetAttribute(L"First"));
        e.Index = readDecimal(xml.GetAttribute(L"Index"));
        e.Enable = readDecimal(xml.GetAttribute(L"Enable"));
        out.entries.push_back(e);
    }
    return out;
}

std::wstring LauncherConfigText(const std::vector<VersionEntry>& entries)
{
    std::wstring text = L"<?xml version=\"1.0\" ?>\n<LauncherInfo>\n";
    for (const VersionEntry& e : entries) {
        text += L"<VersionInfo No=\"" + EscapeXmlAttribute(e.No) + L"\" queloPath=\"" +
                EscapeXmlAttribute(e.queloPath) + L"\" Enable=\"" + std::to_wstring(e.Enable) + L"\" First=\"" +
                std::to_wstring(e.First) + L"\" Index=\"" + std::to_wstring(e.Index) + L"\"/>\n";
    }
    text += L"</LauncherInfo>";
    return text;
}

bool WriteLauncherConfig(const std::wstring& configPath, const std::vector<VersionEntry>& entries)
{
    return replaceFileAtomically(configPath, WideToUtf8(LauncherConfigText(entries)));
}

const VersionEntry* updaterCurrentVersion(const std::vector<VersionEntry>& entries)
{
    return largestIndex(entries, [](const VersionEntry&) { return true; });
}

const VersionEntry* launcherCurrentVersion(const std::vector<VersionEntry>& entries)
{
    return largestIndex(entries, [](const VersionEntry& e) { return e.Enable != 0; });
}

} // namespace quelo
