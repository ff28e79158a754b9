/*
 * Supplies the shared millisecond clock, looking up the 64-bit tick function at run time so the
 * program has no load-time dependence on it.
 */
#include "uitoolkit/animation/LuTickSource.h"

#include <windows.h>

namespace {

class SystemTicks : public LuTickSource {
public:
    SystemTicks()
    {
        HMODULE k32 = ::GetModuleHandleW(L"kernel32.dll");
        if (k32) tick64_ = reinterpret_cast<Fn64>(reinterpret_cast<void*>(::GetProcAddress(k32, "GetTickCount64")));
    }
    uint64_t nowMs() override
    {
        if (tick64_) return tick64_();
        const DWORD t = ::GetTickCount();
        // A reading below the last means the 32-bit count wrapped, which happens about every 49.7
        // days.
        if (t < last_) ++wraps_;
        last_ = t;
        return (static_cast<uint64_t>(wraps_) << 32) | t;
    }

private:
    using Fn64 = ULONGLONG(WINAPI*)();
    Fn64 tick64_ = nullptr;
    DWORD last_ = 0;
    DWORD wraps_ = 0;
};

} // namespace

LuTickSource& LuTickSource::system()
{
    static SystemTicks ticks;
    return ticks;
}
