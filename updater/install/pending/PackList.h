// Stand-in for the download state record's pack-line reader.
#pragma once
#include "updater/install/pending/PackInfo.h"
#include <string>
#include <vector>

namespace quelo {

// The pack lines of a download state file (bytes decoded in the system code page). False
// when the file cannot be opened; a file that is not well-formed or has no "version" root
// gives an empty list.
bool ReadPackList(const std::wstring& stateFile, std::vector<PackInfo>& packs);

} // namespace quelo
