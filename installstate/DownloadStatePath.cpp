#include "DownloadStatePath.h"
#include "common/InstallNames.h"
#include "common/Path.h"
#include "installstate/DownloadState.h"

namespace quelo {

std::wstring downloadFolderOf(const std::wstring& dataPath)
{
    return dataPath + L"\\" + kDownloadFolder + L"\\";
}

std::wstring downloadStateFileOf(const std::wstring& dataPath)
{
    return downloadFolderOf(dataPath) + kDownloadStateFile;
}

std::wstring downloadStateFileOfRoot(const std::wstring& root)
{
    createFolderTree(updateFolder());
    return downloadStateFileOf(updateDataFolder(root));
}

bool ReadInstallPath(const std::wstring& stateFile, std::wstring& path)
{
    DownloadStateFile state;
    const bool read = ReadDownloadState(stateFile, state);
    path = state.root.Path;
    return read;
}

} // namespace quelo
