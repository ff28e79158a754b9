// A critical section (with waits on a condition variable) and a named mutex with scoped holders.
#pragma once
#include <windows.h>
#include "Handle.h"

namespace quelo {

class CriticalSection {
public:
    CriticalSection() { ::InitializeCriticalSection(&cs_); }
    ~CriticalSection() { ::DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter() { ::EnterCriticalSection(&cs_); }
    void leave() { ::LeaveCriticalSection(&cs_); }
    // Held by the caller: releases the section, waits on `condition` (woken by
    // WakeConditionVariable) for at most `timeoutMs`, and holds it again. False on a time-out.
    bool sleepOn(CONDITION_VARIABLE& condition, DWORD timeoutMs)
    {
        return ::SleepConditionVariableCS(&condition, &cs_, timeoutMs) != FALSE;
    }

private:
    CRITICAL_SECTION cs_;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~CriticalSectionLock() { cs_.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

// Holds a mutex for its lifetime; a null or invalid mutex handle is simply not held, so
// callers whose mutex could not be created go on under their other locks.
class MutexLock {
public:
    explicit MutexLock(HANDLE mutex) : m_(mutex)
    {
        if (m_ && m_ != INVALID_HANDLE_VALUE) {
            DWORD r = ::WaitForSingleObject(m_, INFINITE);
            held_ = (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED);
        }
    }
    ~MutexLock()
    {
        if (held_) ::ReleaseMutex(m_);
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    HANDLE m_;
    bool held_ = false;
};

} // namespace quelo
