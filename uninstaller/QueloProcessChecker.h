// The client check: waits, on a thread of its own, until the client no longer runs from the
// install folder. While it runs the observer hears onClientRunning and the check polls (10 ms)
// for a retry or a stop; when the client is gone it hears onCheckPassed.
#pragma once
#include "UninstallObserver.h"
#include "UninstallWorker.h"
#include <atomic>
#include <string>

namespace quelo {

class QueloProcessChecker : public UninstallWorker {
public:
    void setPath(const std::wstring& installPath) { path_ = installPath; }
    void setObserver(UninstallObserver* observer) { observer_ = observer; }
    // Retry pressed while the check waits: look again.
    void retry() { retry_.store(true); }

    // True when a process named exactly "Quelo.exe" runs whose program file is
    // installPath + "Quelo.exe" (compared ignoring case). installPath ends with a backslash.
    static bool clientRunning(const std::wstring& installPath);

protected:
    DWORD run() override;

private:
    std::atomic<bool> retry_{false};
    std::wstring path_;
    UninstallObserver* observer_ = nullptr;
};

} // namespace quelo
