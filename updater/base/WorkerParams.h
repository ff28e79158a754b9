// The records the update core fills for its three workers (version checker, downloader,
// installer). Each worker adds its observer when it joins; the core fills the rest from its
// parameters and the product information.
#pragma once
#include <functional>
#include <string>
#include "updater/base/VersionInfo.h"

namespace quelo {

class CheckObserver;
class DownloadObserver;
class InstallObserver;

// Ends the processes running folder + name: asks the window of class `windowClass` to quit
// with `message`, waits up to 500 ms, then terminates (the controller's process control,
// handed down through the core).
using ProcessCloser = std::function<void(const std::wstring& name, const std::wstring& folder,
                                         const std::wstring& windowClass, unsigned int message)>;

struct CheckParams {
    CheckObserver* observer = nullptr; // may be null: then nobody is told
    int f = 0;                         // 1 forced update, 2 manual check, 0 otherwise
    int uid = 0;
    int cid = 0;                // the command line's sid
    int yid = 0;                // sent only when not 0
    std::wstring pid;           // product identifier, lower case ("quelo" when unknown)
    std::wstring sv;            // the running version's unique version ("00000000" when unknown)
    std::wstring dataRoot;      // the data folder
    std::wstring updateHosts;   // "|"-separated
    std::wstring downloadHosts; // "|"-separated; empty for a check
    // The publisher key (PublisherKey.h); empty: unsigned mode. With a key, the version file
    // must come with its signature, and the verified pair is kept in `downloadFolder`.
    std::wstring publisherKey;
    std::wstring downloadFolder; // the download folder, with a trailing backslash
};

struct InstallParams {
    InstallObserver* observer = nullptr; // may be null: then nothing is reported
    std::wstring stateFile;              // the download state file
    std::wstring newVersionFolder;
    std::wstring baseVersionFolder;
    std::wstring currentVersion; // the running version's unique version
    int killFlag = 1;            // end the product's processes before installing
    ProcessCloser closeProcesses; // how they are ended; empty: the installer only logs them
    // The publisher key; with one, the kept signed version file and each package's SHA-256
    // are checked again right before the packages are used.
    std::wstring publisherKey;
};

struct DownloadParams {
    DownloadObserver* observer = nullptr; // may be null: then nobody is told
    VersionInfo version;                  // the chosen version
    std::wstring stateFile;
    int UID = 0;
    unsigned int PatchMode = 1;
    std::wstring sourceVer; // the running version's unique version
    // Taken from the checker's answer when the download starts.
    std::wstring tv;
    std::wstring SID;
    std::wstring RID;
    std::wstring downloadHosts;
};

} // namespace quelo
