/*
 * Routes window timer messages to timer objects by id. Starting a timer registers it under a fresh
 * id and sets a system timer with that id; the window procedure then looks each WM_TIMER up in the
 * service's map and runs that timer's callbacks. The map holds plain pointers, so a timer must
 * leave it before it dies, which the destructor does by stopping. The thread that starts timers
 * must dispatch messages, or no timeout arrives.
 */
#include "uitoolkit/animation/LuTimer.h"

#include <windows.h>

#include <map>

namespace {

const wchar_t kServiceClass[] = L"LuTimerServiceWindow";

class TimerService {
public:
    static TimerService& instance()
    {
        static TimerService s;
        return s;
    }

    int add(LuTimer* t)
    {
        if (!hwnd_ && !createWindow()) return -1;
        const int id = nextId_++;
        timers_[id] = t;
        return id;
    }

    void remove(int id)
    {
        timers_.erase(id);
        if (timers_.empty() && hwnd_) {
            HWND h = hwnd_;
            // Cleared first because DestroyWindow runs the window procedure before it returns, and
            // the service then already reports no window.
            hwnd_ = nullptr;
            ::DestroyWindow(h);
        }
    }

    HWND window() const { return hwnd_; }

    void fire(UINT_PTR id)
    {
        auto it = timers_.find(static_cast<int>(id));
        // KillTimer leaves messages that are already queued; a late one finds no entry here, and
        // as ids count up it does not reach a newer timer.
        if (it != timers_.end()) it->second->emitTimeout();
    }

private:
    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        switch (msg) {
        case WM_TIMER:
            instance().fire(wp);
            return 0;
        case WM_DESTROY:
            return 1;
        case WM_NCDESTROY:
            return 0;
        default:
            return ::DefWindowProcW(h, msg, wp, lp);
        }
    }

    bool createWindow()
    {
        HINSTANCE inst = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        if (!::GetClassInfoExW(inst, kServiceClass, &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = &TimerService::proc;
            wc.hInstance = inst;
            wc.lpszClassName = kServiceClass;
            if (!::RegisterClassExW(&wc)) return false;
        }
        hwnd_ = ::CreateWindowExW(0, kServiceClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst, nullptr);
        return hwnd_ != nullptr;
    }

    HWND hwnd_ = nullptr;
    int nextId_ = 1;
    std::map<int, LuTimer*> timers_;
};

} // namespace

LU_IMPLEMENT_CLASS(LuTimer, LuRttiObject, luTag('L', 'T', 'm', 'r'))

LuTimer::~LuTimer()
{
    stop();
    if (alive_) *alive_ = false;
}

bool LuTimer::start(int intervalMs)
{
    if (intervalMs < 0) intervalMs = 0;
    if (id_ != -1 && interval_ == intervalMs) return true;
    // A changed interval takes a full stop, so the timer gets a new id and stays stopped if
    // setting it fails.
    stop();
    TimerService& service = TimerService::instance();
    const int id = service.add(this);
    if (id == -1) return false;
    if (!::SetTimer(service.window(), static_cast<UINT_PTR>(id), static_cast<UINT>(intervalMs), nullptr)) {
        service.remove(id);
        return false;
    }
    id_ = id;
    interval_ = intervalMs;
    return true;
}

void LuTimer::stop()
{
    if (id_ == -1) return;
    TimerService& service = TimerService::instance();
    // The system timer goes first, since remove may destroy the window it belongs to.
    if (service.window()) ::KillTimer(service.window(), static_cast<UINT_PTR>(id_));
    service.remove(id_);
    id_ = -1;
    interval_ = -1;
}

void LuTimer::connectTimeout(const void* owner, std::function<void()> fn)
{
    slots_.push_back(Slot{owner, std::move(fn)});
}

void LuTimer::disconnectTimeout(const void* owner)
{
    std::vector<Slot> kept;
    for (auto& s : slots_) {
        if (s.owner != owner) kept.push_back(std::move(s));
    }
    slots_.swap(kept);
}

void LuTimer::emitTimeout()
{
    bool alive = true;
    // Nested emits on one timer chain their flags: the destructor clears the innermost, and each
    // level passes that outward without touching the dead timer.
    bool* outer = alive_;
    alive_ = &alive;
    const std::vector<Slot> slots = slots_; // callbacks may connect or disconnect
    for (const auto& s : slots) {
        s.fn();
        if (!alive) {
            if (outer) *outer = false;
            return;
        }
    }
    alive_ = outer;
}

void* LuTimer::serviceWindow()
{
    return TimerService::instance().window();
}
