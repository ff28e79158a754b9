#include "CleanTask.h"
#include "common/FolderTree.h"
#include "common/Path.h"
#include "common/ProcessDir.h"
#include "updater/base/UpdateLog.h"
#include "updater/state/UpdateParam.h"

namespace quelo {

void CleanTask::Process()
{
    WriteLog(L"CleanTask::Process, strCacheRootPath=%s", strCacheRootPath.c_str());
    if (strCacheRootPath.empty() || !folderExists(strCacheRootPath)) return;
    const std::wstring downloadFolder = downloadFolderOf(strCacheRootPath);
    // The data folder is the user's to write: a link in the download folder (or the folder
    // being one) is not removed, since under Wine removing it removes what it points at.
    // The download stays until a later run finds it without the link.
    const std::wstring link = isReparsePoint(strCacheRootPath) ? strCacheRootPath : findLink(downloadFolder);
    if (!link.empty()) {
        WriteLog(L"CleanTask::Process, link kept, nothing removed, path=%s", link.c_str());
        return;
    }
    uProcessDir::DeleteFileOrDirectory(downloadFolder + kStagingFolderName);
    uProcessDir::DeleteFileOrDirectory(downloadFolder);
}

} // namespace quelo
