// The millisecond clock that animations advance by. The system clock is the 64-bit tick
// count; tests install a virtual clock and step it by hand instead of sleeping.
#pragma once
#include <cstdint>

class LuTickSource {
public:
    virtual ~LuTickSource() = default;
    virtual uint64_t nowMs() = 0;
    // GetTickCount64 where the system has it, else the 32-bit tick count with a wrap counter.
    static LuTickSource& system();
};

class LuVirtualClock : public LuTickSource {
public:
    explicit LuVirtualClock(uint64_t start = 1000) : now_(start) {}
    uint64_t nowMs() override { return now_; }
    void advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_;
};
