// The parameters the controller hands to the update core: the three folders every update
// step works with and the run's flags.
#pragma once
#include <string>
#include "common/InstallNames.h"
#include "installstate/DownloadStatePath.h"

namespace quelo {

// Patch modes: 1 lets the update use the version's binary diff package, 2 downloads the
// version's full packages.
constexpr unsigned int kPatchModeDiff = 1;
constexpr unsigned int kPatchModeFull = 2;

struct UpdateParam {
    std::wstring strBaseVersionPath; // folder of the running version
    std::wstring strNewVersionPath;  // folder the new version is installed into
    std::wstring strDataPath;        // per-installation data folder
    int bForce = 0;                  // forced update
    int bManual = 0;                 // manual check: the client asked, not its timer
    int uid = 0;
    int sid = 0;
    int bFirst = 0; // the installation has no version folder yet
    unsigned int uPatchMode = kPatchModeDiff;
};

// Fixed names below the data folder (the download folder and the state file's path:
// installstate/DownloadStatePath.h).
constexpr const wchar_t* kDownloadStateName = kDownloadStateFile;
constexpr const wchar_t* kStagingFolderName = L"preInstall\\";
constexpr const wchar_t* kIgnoreFileName = L"versionIgnore_v2.xml";

} // namespace quelo
