/*
 * Sends text to a standard stream, choosing the form by a console test on its handle: UTF-16
 * through the console API, otherwise UTF-8 bytes. The progress line goes the same way to standard
 * error and is redrawn in place with carriage returns. The constructor's console test decides once
 * whether update and finish do anything.
 */
#include "tools/diffpack/ConsoleOut.h"

#include "common/TextConvert.h"

#include <windows.h>

namespace diffpack {
namespace {

bool isConsole(HANDLE h)
{
    // GetConsoleMode fails for pipes and files, which is the test; the mode itself is unused.
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

void writeTo(DWORD which, const std::wstring& text)
{
    HANDLE h = ::GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (isConsole(h)) {
        ::WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string utf8 = quelo::WideToUtf8(text);
    ::WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

} // namespace

void printOut(const std::wstring& text)
{
    writeTo(STD_OUTPUT_HANDLE, text);
}
void printErr(const std::wstring& text)
{
    writeTo(STD_ERROR_HANDLE, text);
}

ConsoleProgress::ConsoleProgress() : active_(isConsole(::GetStdHandle(STD_ERROR_HANDLE)))
{}

ConsoleProgress::~ConsoleProgress()
{
    finish();
}

void ConsoleProgress::update(double percent, const std::wstring& what)
{
    if (!active_) return;
    const int tenths = static_cast<int>(percent * 10.0);
    const unsigned long now = ::GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero.
    if (drawn_ && tenths == lastTenths_ && now - lastTick_ < 250) return;
    lastTenths_ = tenths;
    lastTick_ = now;
    wchar_t head[32];
    swprintf(head, 32, L"\r%5.1f%%  ", percent);
    std::wstring line = head;
    // Keep the line within a classic 80-column console: show the end of a long path.
    constexpr size_t kRoom = 68;
    // A 100-character text becomes "..." plus its last 65 characters, 68 in all.
    line += what.size() > kRoom ? L"..." + what.substr(what.size() - (kRoom - 3)) : what;
    // Padding to 79 characters, carriage return included, covers a longer earlier line without
    // wrapping to the next row.
    if (line.size() < 80) line.append(80 - line.size() - 1, L' ');
    printErr(line);
    drawn_ = true;
}

void ConsoleProgress::finish()
{
    if (!active_ || !drawn_) return;
    printErr(L"\r" + std::wstring(79, L' ') + L"\r");
    drawn_ = false;
}

} // namespace diffpack
