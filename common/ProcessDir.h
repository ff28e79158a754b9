// Removal of a file or of a whole folder tree, as the updater's cleanup, the launcher
// configuration and the installer need it.
#pragma once
#include <string>

namespace uProcessDir {

// Deletes a file, or a folder with all its content, without any user interface and without
// the recycle bin, never following a junction or symbolic link (one is removed as a link; see
// FolderTree.h). One trailing backslash is ignored. True when the path is gone afterwards (also when it never existed). Logs the
// call and a failure through the registered log writer (common/LogHook.h).
bool DeleteFileOrDirectory(const std::wstring& path);

} // namespace uProcessDir
