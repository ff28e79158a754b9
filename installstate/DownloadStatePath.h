// Where the download state file lies, and the one root attribute the controller needs before
// any worker exists: the folder name a download installs into.
#pragma once
#include <string>

namespace quelo {

// The download folder and the state file below the updater's data folder `dataPath` (which
// ends with a backslash). They are joined by plain concatenation, so a doubled backslash
// stands before the download folder; the file system reads it as one.
std::wstring downloadFolderOf(const std::wstring& dataPath);
std::wstring downloadStateFileOf(const std::wstring& dataPath);
// The state file of the installation at `root`, as the product launcher finds it: the same
// file below updateDataFolder(root). Creates the application-data update folder on the way,
// not the per-installation folder below it.
std::wstring downloadStateFileOfRoot(const std::wstring& root);

// Reads the Path attribute of the "version" root of `stateFile`. True when the file has a
// "version" root (Path may still be empty); false, with `path` empty, otherwise.
bool ReadInstallPath(const std::wstring& stateFile, std::wstring& path);

} // namespace quelo
