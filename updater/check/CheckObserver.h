// What the version checker tells its owner (the update core). Calls come from the thread the
// check runs on: the checker's worker thread for an asynchronous check.
#pragma once
#include "updater/base/VersionInfo.h"

namespace quelo {

class CheckObserver {
public:
    virtual ~CheckObserver() = default;
    // The check ended: the chosen version, or null when no new version is offered.
    virtual void OnResult(const VersionInfo* version) = 0;
    // The check failed: 100 no update server answered, 101 no version description file could be
    // fetched or parsed, 103 the file holds no usable version. The checker's GetErrorText says
    // more.
    virtual void OnError(unsigned int code) = 0;
    // Steps 1 to 3 of 3: the server offered a version; the file parsed; a version was chosen.
    virtual void OnProgress(int step, int total) = 0;
};

} // namespace quelo
