// The parsed record of an offered version, as the version check reads it from the version
// description file; its packages (PackInfo) are the records the download state file keeps.
#pragma once
#include <string>
#include <vector>
#include "installstate/PackInfo.h"

namespace quelo {

struct VersionInfo {
    std::wstring domain;
    std::wstring note; // release note text, empty when none could be fetched
    std::wstring verNo;
    std::vector<PackInfo> packs;
    std::wstring dir; // the folder to install into; VerNo when the file names none
    int optional = 1;
    int silence = 0;     // the silence level of the check reply
    std::wstring uniVer; // the target version of the update
    PackInfo patch;      // the binary diff package; all empty when there is none
};

} // namespace quelo
