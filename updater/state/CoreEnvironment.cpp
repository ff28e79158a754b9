// The core's environment checks and cleanup: free disk space, dropping a withdrawn download,
// and starting the experience client after an early failure.
#include "CUpdateCore.h"
#include "common/Format.h"
#include "common/Path.h"
#include "updater/base/UpdateLog.h"
#include "updater/state/ExperienceClient.h"
#include "updater/state/GuidText.h"
#include "updater/state/ShellRename.h"
#include <objbase.h>
#include <shellapi.h>

namespace quelo {

bool CUpdateCore::CheckDiskSize(std::uint64_t& dataFree, std::uint64_t& appFree)
{
    const DiskSpaceResult r = checkDiskSpace(m_param.strDataPath, m_param.strNewVersionPath, m_freeSpace);
    dataFree = r.dataFree;
    appFree = r.appFree;
    WriteLog(L"CUpdateCore::CheckDiskSize, strDataPath=%s, ulDataDriveFree=%I64u, strAppPath=%s, ulAppDriveFree=%I64u, "
             L"bDiskValid=%d",
             m_param.strDataPath.c_str(), static_cast<unsigned long long>(dataFree), m_param.strNewVersionPath.c_str(),
             static_cast<unsigned long long>(appFree), r.enough ? 1 : 0);
    return r.enough;
}

bool CUpdateCore::CheckEnvironment()
{
    WriteLog(L"CUpdateCore::CheckEnvironment");
    std::uint64_t dataFree = 0, appFree = 0;
    if (CheckDiskSize(dataFree, appFree)) return true;
    m_uStatusCode = US_DiskFull;
    m_strDetail = FormatWide(4096,
                             L"CUpdateCore::CheckEnvironment, [UE_DiskFull], strDataPath=%s, ulDataDriveFree=%I64u, "
                             L"strAppPath=%s, ulAppDriveFree=%I64u",
                             m_param.strDataPath.c_str(), static_cast<unsigned long long>(dataFree),
                             m_param.strNewVersionPath.c_str(), static_cast<unsigned long long>(appFree));
    return false;
}

bool CUpdateCore::removeDownloadedVersion()
{
    const std::wstring path = downloadStateFileOf(m_param.strDataPath);
    WriteLog(L"CUpdateCore::removeDownloadedVersion, DeleteFile, strDownloadStateFile=%s", path.c_str());
    if (::DeleteFileW(path.c_str())) return true;
    // Nothing left to drop counts as dropped.
    if (!fileExists(path)) return true;

    std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    if (folder.size() > MAX_PATH - 1) folder.resize(MAX_PATH - 1);
    const std::wstring newName = folder + L"\\" + newGuidText() + L".xml";
    WriteLog(L"CUpdateCore::removeDownloadedVersion, RenameFile, strExistFileName=%s, strNewFileName=%s", path.c_str(),
             newName.c_str());
    return renameFileQuietly(path, newName);
}

bool CUpdateCore::StartQueloUEC(const std::wstring& detail)
{
    const std::wstring program = withTrailingBackslash(m_param.strBaseVersionPath) + kExperienceClientProgram;
    WriteLog(L"CUpdateCore::StartQueloUEC, strExeFile=%s", program.c_str());
    // Without a version folder the bare name would be found in the working folder.
    if (m_param.strBaseVersionPath.empty() || !fileExists(program)) return false;

    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // The shell starts it as the quoted program, a blank and the parameters; a longer line
    // would be cut by the system and lose the time and product arguments.
    const std::size_t programPart = program.size() + 3;
    const std::wstring parameters = experienceClientParameters(
        detail, now, kMaxCommandLineLength > programPart ? kMaxCommandLineLength - programPart : 0);
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
    WriteLog(L"CUpdateCore::StartQueloUEC, nResult=%d", static_cast<int>(result));
    return result > 32;
}

} // namespace quelo
