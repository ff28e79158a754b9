/*
 * Decides whether the volumes of two folders have enough free space, by reducing the paths to
 * volume roots, asking a replaceable query for the free bytes and comparing these with fixed
 * limits.
 */
#include "DiskSpace.h"
#include "common/TextConvert.h"
#include <windows.h>
#include <shlwapi.h>
#include <cwchar>

namespace quelo {

bool systemVolumeFreeBytes(const std::wstring& root, std::uint64_t& freeBytes)
{
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree)) return false;
    // Counts the whole volume; `available` can be lower when the user has a disk quota.
    freeBytes = totalFree.QuadPart;
    return true;
}

std::wstring volumeRootOf(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    // Stopping one short keeps the last element zero, since wcsncpy adds no end to a text that
    // fills its count.
    std::wcsncpy(buffer, path.c_str(), MAX_PATH - 1);
    if (!::PathStripToRootW(buffer)) return {};
    return buffer;
}

DiskSpaceResult checkDiskSpace(const std::wstring& dataPath, const std::wstring& newVersionPath,
                               const FreeSpaceQuery& query)
{
    DiskSpaceResult r;
    if (dataPath.empty() || newVersionPath.empty()) return r;
    const FreeSpaceQuery& ask = query ? query : FreeSpaceQuery(systemVolumeFreeBytes);
    std::uint64_t dataFree = 0, appFree = 0;
    const std::wstring dataRoot = volumeRootOf(dataPath);
    const std::wstring appRoot = volumeRootOf(newVersionPath);
    // The early returns leave `enough` at true, so a failed measurement holds nothing back.
    if (dataRoot.empty() || !ask(dataRoot, dataFree)) return r;
    r.dataFree = dataFree;
    if (appRoot.empty() || !ask(appRoot, appFree)) return r;
    r.appFree = appFree;
    // With 100 MiB free on C: and 70 MiB on D:, two folders on C: fail (100 is not above 140),
    // while data on C: and the new version on D: pass (100 > 78 and 70 > 62).
    if (EqualsNoCaseAscii(dataPath.substr(0, 1), newVersionPath.substr(0, 1))) {
        r.enough = dataFree > kSameDriveMinFree;
    } else {
        r.enough = dataFree > kDataDriveMinFree && appFree > kAppDriveMinFree;
    }
    return r;
}

} // namespace quelo
