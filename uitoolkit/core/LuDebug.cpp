/*
 * Sends each message to the debugger and then to one process-wide sink, kept in a function-local
 * static; installing a sink returns the old pair so a caller can restore it.
 */
#include "uitoolkit/core/LuDebug.h"

#include <windows.h>

namespace {
LuDebugSinkEntry& sinkEntry()
{
    static LuDebugSinkEntry entry;
    return entry;
}
} // namespace

void luDebug(const std::wstring& text)
{
    std::wstring line = L"Debug: " + text + L"\n";
    ::OutputDebugStringW(line.c_str());
    LuDebugSinkEntry& e = sinkEntry();
    if (e.sink) e.sink(text.c_str(), e.context);
}

LuDebugSinkEntry luSetDebugSink(LuDebugSink sink, void* context)
{
    LuDebugSinkEntry old = sinkEntry();
    sinkEntry().sink = sink;
    sinkEntry().context = context;
    return old;
}
