#include "CUpdateUtils.h"
#include "LegacyLayoutFiles.h"
#include "updater/base/UpdateLog.h"
#include "common/AtomicFile.h"
#include "common/DecimalText.h"
#include "common/Path.h"
#include "common/ProcessDir.h"
#include "common/TextConvert.h"
#include "common/XmlEscape.h"
#include "xml/XML.h"
#include <windows.h>
#include <algorithm>
#include <cwchar>

namespace quelo {
namespace {

int readDecimal(const std::wstring& text) { return static_cast<int>(leadingDecimal(text)); }

// The last component of a path, trailing "\" and "/" ignored.
std::wstring lastComponent(const std::wstring& path)
{
    size_t end = path.find_last_not_of(L"\\/");
    if (end == std::wstring::npos) return {};
    size_t sep = path.find_last_of(L"\\/", end);
    size_t begin = sep == std::wstring::npos ? 0 : sep + 1;
    return path.substr(begin, end - begin + 1);
}

bool containsNoCase(const std::wstring& haystack, const std::wstring& needle)
{
    return AsciiLower(haystack).find(AsciiLower(needle)) != std::wstring::npos;
}

// A folder name that names a folder directly below the root, and nothing else: pruning
// deletes root + name, so an empty name, "." or ".." or a path with separators (which can
// arrive through a version's folder name from the update server) must never reach it.
bool isPlainFolderName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

bool isRootProgram(const std::wstring& name)
{
    return name == L"quelolauncher.exe" || name == L"Quelo.exe" || name == L"Uninstall.exe";
}

} // namespace

std::wstring LauncherConfigText(const std::vector<VersionEntry>& entries)
{
    std::wstring text = L"<?xml version=\"1.0\" ?>\n<LauncherInfo>\n";
    for (const VersionEntry& e : entries) {
        text += L"<VersionInfo No=\"" + EscapeXmlAttribute(e.No) + L"\" queloPath=\"" + EscapeXmlAttribute(e.queloPath) +
                L"\" Enable=\"" + std::to_wstring(e.Enable) + L"\" First=\"" + std::to_wstring(e.First) +
                L"\" Index=\"" + std::to_wstring(e.Index) + L"\"/>\n";
    }
    text += L"</LauncherInfo>";
    return text;
}

CUpdateUtils::CUpdateUtils() = default;

bool CUpdateUtils::loadConfig(const wchar_t* root)
{
    m_root = withTrailingBackslash(root && *root ? std::wstring(root) : folderOf(modulePath()));
    m_configPath = m_root + L"Launcher.xml";
    m_entries.clear();

    XML xml;
    if (!xml.LoadFile(m_configPath) || !xml.FindElement(L"LauncherInfo")) {
        WriteLog(L"CUpdateUtils::loadConfig create file fail!");
        return false;
    }
    xml.IntoElement();
    while (xml.FindElement(L"VersionInfo")) {
        VersionEntry e;
        e.No = xml.GetAttribute(L"No");
        e.queloPath = xml.GetAttribute(L"queloPath");
        if (!folderExists(m_root + e.queloPath + L"\\")) continue;
        e.First = readDecimal(xml.GetAttribute(L"First"));
        e.Index = readDecimal(xml.GetAttribute(L"Index"));
        e.Enable = readDecimal(xml.GetAttribute(L"Enable"));
        m_entries.push_back(e);
    }
    xml.OutOfElement();
    std::wstring no, folder;
    m_bFirst = !GetCurrentVersion(no, folder);
    return true;
}

bool CUpdateUtils::GetCurrentVersion(std::wstring& no, std::wstring& folder)
{
    const VersionEntry* best = nullptr;
    int bestIndex = -1;
    for (const VersionEntry& e : m_entries) {
        if (e.Index > bestIndex) {
            best = &e;
            bestIndex = e.Index;
        }
    }
    no = best ? best->No : std::wstring();
    folder = best ? m_root + best->queloPath + L"\\" : std::wstring();
    m_bFirst = !(best && folderExists(folder));
    return !m_bFirst;
}

bool CUpdateUtils::SetVersionEntry(const std::wstring& no, const std::wstring& folderPath, int first, int index)
{
    const std::wstring name = lastComponent(folderPath);
    for (VersionEntry& e : m_entries) {
        if (e.No == no) {
            e.queloPath = name;
            return true;
        }
    }
    VersionEntry e;
    e.No = no;
    e.queloPath = name;
    e.First = first;
    e.Index = index == -1 ? 3 : index;
    e.Enable = 1;
    m_entries.push_back(e);
    return true;
}

void CUpdateUtils::ArrangeVersions()
{
    if (m_bFirst) MoveLegacyInstall();
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const VersionEntry& a, const VersionEntry& b) { return a.Index > b.Index; });
    if (m_entries.size() > 2) {
        for (size_t i = 2; i < m_entries.size(); ++i) {
            const std::wstring& name = m_entries[i].queloPath;
            // A pruned entry that shares its folder with a kept one (hand-edited files can
            // hold such pairs) must not take the kept version's files with it.
            bool kept = EqualsNoCaseAscii(name, m_entries[0].queloPath) || EqualsNoCaseAscii(name, m_entries[1].queloPath);
            if (isPlainFolderName(name) && !kept) uProcessDir::DeleteFileOrDirectory(m_root + name + L"\\");
            else WriteLog(L"CUpdateUtils::ArrangeVersions, folder kept, queloPath=%s", name.c_str());
        }
        m_entries.resize(2);
    }
    int index = static_cast<int>(m_entries.size());
    for (VersionEntry& e : m_entries) e.Index = index--;
}

void CUpdateUtils::MoveLegacyInstall()
{
    const std::wstring name = lastComponent(m_root);
    m_legacyTarget = m_root + L"_" + name;
    createFolderTree(m_legacyTarget);
    _moveFolder(m_root.c_str(), m_legacyTarget.c_str());
    SetVersionEntry(L"_" + name, m_legacyTarget, 1, 0);
}

bool CUpdateUtils::_moveFolder(const wchar_t* source, const wchar_t* target)
{
    if (!source || !target) {
        WriteLog(L"CUpdateUtils::_moveFolder, DEST folder is NULL.\n");
        return false;
    }
    WriteLog(L"CUpdateUtils::_moveFolder, sFromDir=%s, sToDir=%s", source, target);
    const std::wstring from = withTrailingBackslash(source);
    const std::wstring to = withTrailingBackslash(target);
    createFolderTree(to);

    WIN32_FIND_DATAW fd;
    HANDLE find = ::FindFirstFileW((from + L"*.*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = fd.cFileName;
        const std::wstring full = from + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name[0] == L'.') continue;
            if (IsVersionFolderPath(full)) continue;
            if (_moveFolder(full.c_str(), (to + name).c_str())) uProcessDir::DeleteFileOrDirectory(full);
        } else {
            if (::CopyFileW(full.c_str(), (to + name).c_str(), FALSE) && !isRootProgram(name))
                ::DeleteFileW(full.c_str());
        }
    } while (::FindNextFileW(find, &fd));
    ::FindClose(find);
    return true;
}

bool CUpdateUtils::IsVersionFolderPath(const std::wstring& path) const
{
    if (!m_legacyTarget.empty() && (containsNoCase(m_legacyTarget, path) || containsNoCase(path, m_legacyTarget)))
        return true;
    for (const VersionEntry& e : m_entries) {
        const std::wstring folder = m_root + e.queloPath + L"\\";
        if (containsNoCase(folder, path) || containsNoCase(path, folder)) return true;
    }
    return false;
}

bool CUpdateUtils::saveConfig()
{
    const std::string bytes = WideToUtf8(LauncherConfigText(m_entries));
    if (!replaceFileAtomically(m_configPath, bytes)) {
        WriteLog(L"CUpdateUtils::saveConfig create file fail!");
        return false;
    }
    return true;
}

void CUpdateUtils::CompatibleWithLowVersion(const std::wstring& installedFolder)
{
    const std::wstring parent = parentFolder(installedFolder);
    if (parent.empty() || !EqualsNoCaseAscii(normalizePath(parent), normalizePath(m_root))) return;
    const std::wstring parentPath = withTrailingBackslash(parent);
    WriteLog(L"CUpdateUtils::CompatibleWithLowVersion, strVersionPath=%s, strParentPath=%s, szParentPath=%s, szModulePath=%s",
             installedFolder.c_str(), parentPath.c_str(), parent.c_str(), m_root.c_str());
    for (const wchar_t* name : kLegacyLayoutFiles) {
        const std::wstring file = parentPath + name;
        if (::DeleteFileW(file.c_str())) continue;
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) continue;
        ::MoveFileExW(file.c_str(), (file + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

bool CUpdateUtils::SwitchToInstalledVersion(const std::wstring& installedFolder)
{
    SetVersionEntry(lastComponent(installedFolder), installedFolder, 0, -1);
    ArrangeVersions();
    const bool saved = saveConfig();
    CompatibleWithLowVersion(installedFolder);
    return saved;
}

} // namespace quelo
