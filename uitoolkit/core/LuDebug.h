// The toolkit's warning channel: every warning goes to the debugger output as one line that
// begins with "Debug: ". A sink can be installed to see the same lines (tests, log windows).
#pragma once
#include <string>

// Writes "Debug: " + text + "\n" to the debugger output and hands the text to the sink.
void luDebug(const std::wstring& text);

// Receives the text of every warning (without the prefix). Returns the previous sink.
using LuDebugSink = void (*)(const wchar_t* text, void* context);
struct LuDebugSinkEntry {
    LuDebugSink sink = nullptr;
    void* context = nullptr;
};
LuDebugSinkEntry luSetDebugSink(LuDebugSink sink, void* context);
