// Periodic callbacks on the main thread. All timers of the process share one hidden service
// window ("LuTimerServiceWindow"), created with the first running timer and destroyed with
// the last; the window's timer messages emit the timers' timeouts.
#pragma once
#include <functional>
#include <vector>

#include "uitoolkit/core/LuRtti.h"

class LuTimer : public LuRttiObject {
    LU_DECLARE_CLASS(LuTimer)
    LuTimer() = default;
    ~LuTimer() override; // stops the timer

    // Starts with the interval; running already with the same interval changes nothing (the
    // period is not reset). Returns false when the system timer could not be set.
    bool start(int intervalMs);
    void stop();
    bool isActive() const { return id_ != -1; }
    int timerId() const { return id_; }
    int interval() const { return interval_; }

    // Timeout callbacks run in connection order; `owner` identifies them for disconnect.
    void connectTimeout(const void* owner, std::function<void()> fn);
    template <class T>
    void connectTimeout(T* owner, void (T::*method)())
    {
        connectTimeout(owner, [owner, method] { (owner->*method)(); });
    }
    void disconnectTimeout(const void* owner);

    // Runs the callbacks now (the service window does this on each timer message). A
    // callback may stop or destroy the timer.
    void emitTimeout();

    // Test view of the shared service window (null while no timer runs).
    static void* serviceWindow();

private:
    struct Slot {
        const void* owner;
        std::function<void()> fn;
    };
    int id_ = -1;
    int interval_ = -1;
    std::vector<Slot> slots_;
    bool* alive_ = nullptr; // cleared by the destructor while callbacks run
};
