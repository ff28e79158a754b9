/*
 * Deletes the staging folder and then the whole download folder under the data root, and touches
 * nothing when that root is empty or missing on disk.
 */
#include "CleanTask.h"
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
    uProcessDir::DeleteFileOrDirectory(downloadFolder + kStagingFolderName);
    uProcessDir::DeleteFileOrDirectory(downloadFolder);
}

} // namespace quelo
