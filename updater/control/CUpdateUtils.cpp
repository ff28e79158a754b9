#include "CUpdateUtils.h"
#include "common/InstallNames.h"
#include "LegacyLayoutFiles.h"
#include "updater/base/UpdateLog.h"
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/PlainName.h"
#include "common/ProcessDir.h"
#include "common/TextConvert.h"
#include <windows.h>
#include <algorithm>
#include <cwchar>

namespace quelo {
namespace {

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

// True when the path names nothing at all (as opposed to something that cannot be looked at).
bool isMissing(const std::wstring& path)
{
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// True when the file can be opened for reading now, or after another process has let go of
// it within a short while.
bool openableForReading(const std::wstring& path)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt) ::Sleep(100);
        ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return true;
    }
    return false;
}

bool isRootProgram(const std::wstring& name)
{
    return name == kQuelolauncherExe || name == kQueloExe || name == L"Uninstall.exe";
}

} // namespace

CUpdateUtils::CUpdateUtils() = default;

bool CUpdateUtils::loadConfig(const wchar_t* root)
{
    m_root = withTrailingBackslash(root && *root ? std::wstring(root) : folderOf(modulePath()));
    m_configPath = launcherConfigPath(m_root);
    m_entries.clear();

    m_configUnreadable = false;

    LauncherConfigFile config = ReadLauncherConfig(m_root);
    if (!config.read) {
        WriteLog(L"CUpdateUtils::loadConfig create file fail!");
        // Only a file that is not there means the old single-folder layout. One that exists
        // but cannot be opened (another process holds it) says nothing about the layout, and
        // taking it for the old one would move the version folders away at the next install.
        if (!isMissing(m_configPath) && !openableForReading(m_configPath)) {
            m_configUnreadable = true;
            WriteLog(L"CUpdateUtils::loadConfig, file exists but cannot be read, error=%d",
                     static_cast<int>(::GetLastError()));
        }
        return false;
    }
    for (const std::wstring& path : config.refusedPaths)
        WriteLog(L"CUpdateUtils::loadConfig, entry skipped, queloPath=%s", path.c_str());
    m_entries = std::move(config.entries);
    std::wstring no, folder;
    m_bFirst = !GetCurrentVersion(no, folder);
    return true;
}

bool CUpdateUtils::GetCurrentVersion(std::wstring& no, std::wstring& folder)
{
    const VersionEntry* best = updaterCurrentVersion(m_entries);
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
            bool kept =
                EqualsNoCaseAscii(name, m_entries[0].queloPath) || EqualsNoCaseAscii(name, m_entries[1].queloPath);
            if (isPlainName(name) && !kept)
                uProcessDir::DeleteFileOrDirectory(m_root + name + L"\\");
            else
                WriteLog(L"CUpdateUtils::ArrangeVersions, folder kept, queloPath=%s", name.c_str());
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
    m_legacyMoveRefused = false;
    createFolderTree(m_legacyTarget);
    SetVersionEntry(L"_" + name, m_legacyTarget, 1, 0);
    // The moves take the product's files out of the root one by one: from the first on, the
    // root no longer starts. With the new version listed, the file naming it current (and the
    // "_" folder after it) is written first.
    if (m_entries.size() > 1) {
        std::vector<VersionEntry> arranged = m_entries;
        std::stable_sort(arranged.begin(), arranged.end(),
                         [](const VersionEntry& a, const VersionEntry& b) { return a.Index > b.Index; });
        int index = static_cast<int>(arranged.size());
        for (VersionEntry& e : arranged) e.Index = index--;
        if (!WriteLauncherConfig(m_configPath, arranged)) {
            WriteLog(L"CUpdateUtils::saveConfig create file fail!");
            WriteLog(L"CUpdateUtils::MoveLegacyInstall, Launcher.xml not written, nothing moved, error=%d",
                     static_cast<int>(::GetLastError()));
            m_legacyMoveRefused = true;
            return;
        }
    }
    _moveFolder(m_root.c_str(), m_legacyTarget.c_str());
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
    const bool atRoot = EqualsNoCaseAscii(from, m_root);

    WalkOptions oneLevel;
    oneLevel.recursive = false;
    const DWORD listed = walkFolder(
        from,
        [&](const FolderEntry& entry) {
            const std::wstring& name = entry.name;
            const std::wstring& full = entry.path;
            if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (name[0] == L'.') return WalkStep::Continue;
                if (IsVersionFolderPath(full)) return WalkStep::Continue;
                if (entry.isLink()) {
                    // A junction or symbolic link stays where it is: what it points at (perhaps
                    // outside the root) is neither moved, copied nor deleted. Not even the link is
                    // moved, because some file systems move the target when a link is renamed.
                    WriteLog(L"CUpdateUtils::_moveFolder, link left in place, path=%s", full.c_str());
                    return WalkStep::Continue;
                }
                if (_moveFolder(full.c_str(), (to + name).c_str())) uProcessDir::DeleteFileOrDirectory(full);
            } else if (atRoot && (EqualsNoCaseAscii(name, kLauncherXml) ||
                                  (name.size() > 13 && EqualsNoCaseAscii(name.substr(0, 13), L"Launcher.xml.")))) {
                // The configuration (written before the moves of a conversion, and any
                // temporary file of its save) belongs to the root: it stays there.
                return WalkStep::Continue;
            } else {
                if (::CopyFileW(full.c_str(), (to + name).c_str(), FALSE) && !isRootProgram(name))
                    ::DeleteFileW(full.c_str());
            }
            return WalkStep::Continue;
        },
        oneLevel);
    return listed == ERROR_SUCCESS;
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
    if (!WriteLauncherConfig(m_configPath, m_entries)) {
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
    WriteLog(L"CUpdateUtils::CompatibleWithLowVersion, strVersionPath=%s, strParentPath=%s, szParentPath=%s, "
             L"szModulePath=%s",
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
    if (m_configUnreadable) {
        // What was held at the start may be free now; if not, the list of versions is not
        // known, and nothing is moved, pruned or rewritten.
        loadConfig(m_root.c_str());
        if (m_configUnreadable) {
            WriteLog(L"CUpdateUtils::SwitchToInstalledVersion, Launcher.xml cannot be read, nothing changed, "
                     L"strVersionPath=%s",
                     installedFolder.c_str());
            return false;
        }
    }
    SetVersionEntry(lastComponent(installedFolder), installedFolder, 0, -1);
    ArrangeVersions();
    if (m_legacyMoveRefused) return false;
    const bool saved = saveConfig();
    // Without a file naming the new version, the root's files of the old layout may still be
    // what the product starts from.
    if (saved) CompatibleWithLowVersion(installedFolder);
    return saved;
}

} // namespace quelo
