// The uninstaller's worker base: common's WorkerThread, plus running the same work on the
// calling thread when the caller wants it done before it goes on (the silent delete).
#pragma once
#include "common/WorkerThread.h"

namespace quelo {

class UninstallWorker : public WorkerThread {
public:
    // inThread set: a new thread runs run(); clear: run() runs here and returns when done.
    // False only when a new thread could not be started (or one still runs).
    bool startWork(bool inThread)
    {
        if (inThread) return start();
        run();
        return true;
    }
    // True while a started thread has not ended.
    bool alive() const { return started() && ::WaitForSingleObject(handle(), 0) == WAIT_TIMEOUT; }
};

} // namespace quelo
