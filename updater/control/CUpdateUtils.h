// The launcher configuration "Launcher.xml" in the install root, as the updater uses it
// (the file itself, its reader, writer and current-version rule: installstate/LauncherConfig.h):
// the list of version folders, which one is current, the switch to a newly installed version, and the conversion of an old single-folder installation (all files
// directly in the root) into the version-folder layout.
#pragma once
#include <string>
#include <vector>
#include "installstate/LauncherConfig.h"

namespace quelo {

class CUpdateUtils {
public:
    CUpdateUtils();

    // Reads root + "Launcher.xml" (root: the running program's folder when null). Entries
    // whose queloPath is not one plain folder name (logged), or whose folder does not exist,
    // are dropped. False, with no entries and the legacy flag unchanged, when the file cannot
    // be read or has no LauncherInfo element; when it exists but cannot be opened even after a
    // short wait, configUnreadable() tells so.
    bool loadConfig(const wchar_t* root = nullptr);

    // The entry with the largest Index (the first of equal ones; Index -1 or less never):
    // its No and root + queloPath + "\". True, and the legacy flag cleared, when that folder
    // exists; otherwise the legacy flag is set.
    bool GetCurrentVersion(std::wstring& no, std::wstring& folder);

    // Records a version by the last component of `folderPath`: an entry with exactly this
    // `no` only gets the new folder name; otherwise a new enabled entry is appended, with
    // Index 3 when -1 is given. Always true.
    bool SetVersionEntry(const std::wstring& no, const std::wstring& folderPath, int first, int index);

    // Converts a legacy installation first (legacy flag set), then sorts by Index, largest
    // first (stable), deletes the folders of all entries after the second and renumbers the
    // rest N..1.
    void ArrangeVersions();

    // Rewrites the file from the entries; the old file stays whole until the new one is
    // complete. False (and logged) when it cannot be written.
    bool saveConfig();

    // When `installedFolder` lies directly in the root, removes the old layout's files from
    // the root; a file that cannot be deleted is moved aside to its name + ".old".
    void CompatibleWithLowVersion(const std::wstring& installedFolder);

    // Moves the content of `source` into `target` (created with its parents), skipping
    // version folders and the legacy target; the three root programs are copied, not moved.
    // False when an argument is null or the source cannot be listed.
    bool _moveFolder(const wchar_t* source, const wchar_t* target);

    // True when `path` and the legacy target, or `path` and an entry's folder, contain one
    // another as text (ASCII case ignored).
    bool IsVersionFolderPath(const std::wstring& path) const;

    // Moves the root's files into root + "_" + the root's folder name and lists that folder
    // as an entry (First 1, Index 0). When another version is listed (the one just installed),
    // the file naming it as current and the "_" folder after it is written before any file
    // moves, so that a stop during the moves leaves a configuration the product starts from;
    // when that file cannot be written nothing moves.
    void MoveLegacyInstall();

    // After a successful install: records the installed folder (entering with Index 3),
    // arranges the list, saves it and removes the old layout's files. True when saved. When
    // the file existed but could not be read at the load, it is read again first; if it still
    // cannot be, nothing is changed (logged) and the result is false. A save that fails
    // removes no file of the old layout (the product may still start from them).
    bool SwitchToInstalledVersion(const std::wstring& installedFolder);

    const std::vector<VersionEntry>& entries() const { return m_entries; }
    const std::wstring& root() const { return m_root; }
    const std::wstring& configPath() const { return m_configPath; }
    const std::wstring& legacyTarget() const { return m_legacyTarget; }
    // 1 while the installation has no current version folder (the command line's bFirst).
    bool legacyFlag() const { return m_bFirst; }
    // True when the last load met a file that exists but could not be opened.
    bool configUnreadable() const { return m_configUnreadable; }

private:
    std::wstring m_configPath;
    std::wstring m_root; // with a trailing backslash
    std::wstring m_legacyTarget;
    std::vector<VersionEntry> m_entries;
    bool m_bFirst = true;
    bool m_configUnreadable = false;
    bool m_legacyMoveRefused = false;
};

} // namespace quelo
