// The launcher's look at a silently downloaded version: whether it waits to be installed,
// and whether the product already runs from the install root (then the hand-over waits).
#pragma once
#include <string>

namespace quelo::launcher {

// The download state file the updater keeps for this root (downloadStateFileOfRoot of the
// state files' room). Creates the application-data update folder on the way, not the
// per-installation folder below it.
std::wstring downloadStatePath(const std::wstring& root);

// True when the file holds a "version" element with Silence 1 or 2 and a "state" child whose
// flag is "ok" (ASCII case ignored). A missing or unreadable file counts as no download.
bool silentDownloadComplete(const std::wstring& stateFile);

// True when a process other than this one runs "Quelo.exe" from root + "Quelo.exe"
// (names and paths compared ignoring ASCII case).
bool otherProductProcessRunning(const std::wstring& root);

} // namespace quelo::launcher
