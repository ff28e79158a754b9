#include "WorkerThread.h"
#include <process.h>

namespace quelo {

WorkerThread::~WorkerThread()
{
    // A derived object is already gone here; owners call stop() before destruction. Closing
    // the handle is all that is left to do.
    thread_.reset();
}

DWORD WINAPI WorkerThread::threadProc(LPVOID self)
{
    return static_cast<WorkerThread*>(self)->run();
}

bool WorkerThread::start(void* arg, bool suspended)
{
    if (thread_.valid()) {
        if (::WaitForSingleObject(thread_.get(), 0) != WAIT_OBJECT_0) return false;
        thread_.reset();
    }
    arg_ = arg;
    stop_.store(false);
    suspended_.store(suspended);
    unsigned id = 0;
    HANDLE h = reinterpret_cast<HANDLE>(
        ::_beginthreadex(nullptr, 0, reinterpret_cast<unsigned(__stdcall*)(void*)>(&WorkerThread::threadProc), this,
                         suspended ? CREATE_SUSPENDED : 0, &id));
    thread_.reset(h);
    return thread_.valid();
}

void WorkerThread::resume()
{
    if (thread_.valid() && suspended_.exchange(false)) ::ResumeThread(thread_.get());
}

bool WorkerThread::wait(DWORD timeoutMs)
{
    if (!thread_.valid()) return true;
    resume();
    return ::WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
}

void WorkerThread::stop()
{
    requestStop();
    wait(INFINITE);
    thread_.reset();
}

} // namespace quelo
