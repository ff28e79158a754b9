// What every dialog of UpdateUI gets from it: the module with the templates and strings, the
// program icons, how to reach the product process and the web site, and the timer periods.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

namespace quelo {

struct DialogTimings {
    UINT productPollMs = 3000;   // timers 10 and 20: has the product ended?
    UINT countdownTickMs = 1000; // timer 1: the install dialog's countdown
};

struct DialogContext {
    HINSTANCE instance = nullptr;
    HICON largeIcon = nullptr;
    HICON smallIcon = nullptr;
    // Opens the product process that started the updater (SYNCHRONIZE access), or null; the
    // caller owns the handle.
    std::function<HANDLE()> openProduct;
    // Opens the product web site.
    std::function<void()> openWebSite;
    DialogTimings timings;
};

} // namespace quelo
