#include "diffengine/PatchLog.h"
#include <cstdarg>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

struct LogRegistry {
    std::set<bsdwrapper::IPatchLog*> sinks;
    bool enabled = false;
    unsigned int minimumLevel = 0;
};

// Created on first use, destroyed at process exit.
LogRegistry& registry()
{
    static LogRegistry r;
    return r;
}

} // namespace

namespace bsdwrapper {

void EnableLog(int mode)
{
    registry().enabled = (mode == 1);
}

void SetLogLevel(unsigned int level)
{
    LogRegistry& r = registry();
    if (r.enabled) r.minimumLevel = level;
}

void AddLogger(IPatchLog* sink)
{
    if (sink) registry().sinks.insert(sink);
}

void RemoveLogger(IPatchLog* sink)
{
    registry().sinks.erase(sink);
}

} // namespace bsdwrapper

namespace diffengine {

namespace {
thread_local HeldLog* t_held = nullptr;

void dispatch(unsigned int level, const wchar_t* text)
{
    // Walk a copy, so that a sink may unregister itself while it is called.
    const std::vector<bsdwrapper::IPatchLog*> sinks(registry().sinks.begin(), registry().sinks.end());
    for (bsdwrapper::IPatchLog* sink : sinks) sink->log(level, text);
}
} // namespace

LogRedirect::LogRedirect(HeldLog& held) : previous_(t_held)
{
    t_held = &held;
}

LogRedirect::~LogRedirect()
{
    t_held = previous_;
}

void HeldLog::replay() const
{
    for (const auto& e : entries_) {
        if (t_held)
            t_held->add(e.first, e.second);
        else
            dispatch(e.first, e.second.c_str());
    }
}

void logMessage(unsigned int level, const wchar_t* format, ...)
{
    LogRegistry& r = registry();
    if (!r.enabled || level < r.minimumLevel || r.sinks.empty() || !format) return;

    // vswprintf reports truncation only as failure, so grow the buffer until the whole text
    // fits, then cut it to the sinks' limit.
    std::vector<wchar_t> buf(kMaxLogUnits + 1);
    for (;;) {
        va_list args;
        va_start(args, format);
        int n = std::vswprintf(buf.data(), buf.size(), format, args);
        va_end(args);
        if (n >= 0) break;
        if (buf.size() >= (1u << 22)) {
            buf.back() = L'\0';
            break;
        } // a format error, not length
        buf.assign(buf.size() * 4, L'\0');
    }
    std::wstring text(buf.data());
    if (text.size() > static_cast<size_t>(kMaxLogUnits)) text.resize(kMaxLogUnits);

    if (t_held)
        t_held->add(level, std::move(text));
    else
        dispatch(level, text.c_str());
}

} // namespace diffengine
