/*
 * Writes each warning to the debugger output and then hands it to the hook, if one is set.
 */
#include "uitoolkit/host/LuDebug.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

namespace {
std::function<void(const std::wstring&)>& hook()
{
    static std::function<void(const std::wstring&)> h;
    return h;
}
} // namespace

void luDebug(const std::wstring& text)
{
    ::OutputDebugStringW((L"Debug: " + text + L"\n").c_str());
    if (hook()) hook()(text);
}

void luDebugf(const wchar_t* format, ...)
{
    wchar_t buf[1024];
    va_list args;
    va_start(args, format);
    const int n = vswprintf(buf, std::size(buf), format, args);
    va_end(args);
    // A negative count means the text failed to format or did not fit in 1024 characters; the raw
    // format string is logged instead.
    luDebug(n < 0 ? std::wstring(format) : std::wstring(buf));
}

void luSetDebugHook(std::function<void(const std::wstring&)> h)
{
    hook() = std::move(h);
}
