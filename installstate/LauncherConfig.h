// The launcher configuration "Launcher.xml" in the install root: the list of version folders
// and which of them is current. Written only by an install run (the updater), read by the
// updater and by the product launcher; this is its one reader, its one writer and the rules by
// which each of the two programs picks the current version.
//
// Text written (UTF-8, no byte order mark; values XML-escaped):
//   <?xml version="1.0" ?>
//   <LauncherInfo>
//   <VersionInfo No=".." queloPath=".." Enable="1" First="0" Index="2"/>   (per entry)
//   </LauncherInfo>                                                        (no line feed)
// The file is replaced in one rename, so a reader never meets half of it.
#pragma once
#include <string>
#include <vector>

namespace quelo {

// One <VersionInfo> line of the file.
struct VersionEntry {
    std::wstring No;        // the version's name
    std::wstring queloPath; // version folder name relative to the root, no trailing backslash
    int First = 0;          // 1 for the folder made from an old single-folder installation
    int Enable = 1;         // the product launcher skips entries with 0; the updater does not
    int Index = 0;          // rank: the largest is current
};

// The file as its readers see it.
struct LauncherConfigFile {
    bool read = false;                 // the file was read and has a LauncherInfo element
    std::vector<VersionEntry> entries; // in file order, only those whose folder exists
    // queloPath values of entries dropped because they are not one plain folder name (such an
    // entry could point a program outside the install root).
    std::vector<std::wstring> refusedPaths;
};

// root + "Launcher.xml"; `root` ends with a backslash.
std::wstring launcherConfigPath(const std::wstring& root);

// Reads root + "Launcher.xml". Keeps, in file order, the entries whose queloPath is one plain
// folder name and whose folder root + queloPath + "\" exists; First, Enable and Index are read
// as decimal numbers (a missing one as 0). `read` false, with no entries, when the file cannot
// be read or has no LauncherInfo element.
LauncherConfigFile ReadLauncherConfig(const std::wstring& root);

// The text of the file for `entries` (before UTF-8 encoding).
std::wstring LauncherConfigText(const std::vector<VersionEntry>& entries);
// Writes the file at `configPath` for `entries`; the old file stays whole until the new one is
// complete. False when it cannot be written (the last error tells why).
bool WriteLauncherConfig(const std::wstring& configPath, const std::vector<VersionEntry>& entries);

// The current version as the updater sees it: the entry with the largest Index (the first of
// equal ones; an Index of -1 or less never), Enable not looked at. Null when there is none.
const VersionEntry* updaterCurrentVersion(const std::vector<VersionEntry>& entries);
// The current version as the product launcher sees it: the same, among the entries whose
// Enable is not 0. Null when there is none (the launcher then starts from the root itself).
const VersionEntry* launcherCurrentVersion(const std::vector<VersionEntry>& entries);

} // namespace quelo
