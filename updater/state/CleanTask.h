// Removes the download after an install run: first the staging folder, then the whole
// download folder with the download state and the packages.
#pragma once
#include <string>

namespace quelo {

class CleanTask {
public:
    explicit CleanTask(std::wstring dataPath) : strCacheRootPath(std::move(dataPath)) {}
    // Nothing happens when the data folder is not set or does not exist.
    void Process();

private:
    std::wstring strCacheRootPath;
};

} // namespace quelo
