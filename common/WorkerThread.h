// The thread base of the updater's workers. A derived class implements run(); the owner
// starts it, may ask it to stop (the thread's loops read stopRequested()), and waits.
#pragma once
#include <windows.h>
#include <atomic>
#include "Handle.h"

namespace quelo {

class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread with one argument, optionally suspended. False when a thread is
    // already running or it cannot be created.
    bool start(void* arg = nullptr, bool suspended = false);
    // Resumes a thread started suspended.
    void resume();
    // Waits for the thread to end, resuming it first when it is suspended. True when it
    // ended within the time-out (or there is no thread).
    bool wait(DWORD timeoutMs = INFINITE);
    // Sets the stop flag, waits without limit and closes the handle.
    void stop();

    void requestStop() { stop_.store(true); }
    bool stopRequested() const { return stop_.load(); }
    bool started() const { return thread_.valid(); }
    HANDLE handle() const { return thread_.get(); }
    // The argument given to start().
    void* argument() const { return arg_; }

protected:
    // The thread's work; its result becomes the thread's exit code.
    virtual DWORD run() = 0;

private:
    static DWORD WINAPI threadProc(LPVOID self);
    ScopedHandle thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> suspended_{false};
    void* arg_ = nullptr;
};

} // namespace quelo
