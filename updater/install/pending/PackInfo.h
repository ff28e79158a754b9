// Stand-in for the pack record of the download state file: one downloaded package.
#pragma once
#include <string>

namespace quelo {

struct PackInfo {
    std::wstring name;     // file name in the download folder
    std::wstring url;
    int ver = 0;
    std::string fileMD5;   // 8-bit texts, as the state file stores them
    std::string packMD5;
    int type = 0;
};

} // namespace quelo
