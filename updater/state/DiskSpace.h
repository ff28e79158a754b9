// The free-space test made before an unforced check downloads anything.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace quelo {

// Limits in bytes of free space on a volume (whoever may use it).
constexpr std::uint64_t kSameDriveMinFree = 146800640; // 140 MiB, both folders on one drive
constexpr std::uint64_t kDataDriveMinFree = 81788928;  // 78 MiB, data folder on its own drive
constexpr std::uint64_t kAppDriveMinFree = 65011712;   // 62 MiB, new version folder on its own drive

// The total free bytes of the volume whose root is `root` (e.g. "C:\"); false when unknown.
// The default asks the system; tests give each volume the free space they need.
using FreeSpaceQuery = std::function<bool(const std::wstring& root, std::uint64_t& freeBytes)>;
bool systemVolumeFreeBytes(const std::wstring& root, std::uint64_t& freeBytes);

// The root of a path as the shell strips it ("C:\a\b" gives "C:\"); works on the first 259
// characters.
std::wstring volumeRootOf(const std::wstring& path);

struct DiskSpaceResult {
    bool enough = true;         // false only when the space was measured and is too small
    std::uint64_t dataFree = 0; // free bytes of the data folder's volume (0 when not measured)
    std::uint64_t appFree = 0;  // free bytes of the new version folder's volume
};

// Both folders on one drive (first characters equal, case ignored; two network paths both
// begin with a backslash and so count as one drive): the data volume needs more than 140 MiB.
// Otherwise more than 78 MiB on the data volume and more than 62 MiB on the other. An empty
// folder or a volume that cannot be measured passes.
DiskSpaceResult checkDiskSpace(const std::wstring& dataPath, const std::wstring& newVersionPath,
                               const FreeSpaceQuery& query);

} // namespace quelo
