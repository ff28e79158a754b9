// The toolkit's warnings: one line each to the debugger output, prefixed "Debug: ".
// A hook lets tests read the lines.
#pragma once
#include <functional>
#include <string>

void luDebug(const std::wstring& text);
// printf-style form.
void luDebugf(const wchar_t* format, ...);
// Receives every line (without the prefix) besides the debugger output; empty to remove.
void luSetDebugHook(std::function<void(const std::wstring&)> hook);
