// The application: starts the toolkit's services (GDI+, the theme, the window class), keeps
// the map of live native windows and runs the message loop. One instance per process,
// created by the program's entry point before the first window and destroyed after the last.
#pragma once
#include "common/Handle.h"
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LuGdiplusSession;
class LuWindow;

class LuApplication {
public:
    LuApplication();
    ~LuApplication(); // destroys the remaining native windows, then shuts services down
    LuApplication(const LuApplication&) = delete;
    LuApplication& operator=(const LuApplication&) = delete;

    // The live instance, or null.
    static LuApplication* instance();

    // The message loop: 0 at once when no window exists, else the quit message's code.
    // Idle handlers run (in registration order) whenever the queue is empty, and again only
    // after a message that is not a mouse move, non-client mouse move, paint or system timer.
    // Message filters see every message first, the most recently added first; a filter that
    // returns true consumes it.
    int exec();
    void quit();
    bool isRunning() const { return running_; }

    void addIdleHandler(std::function<void()> fn);
    void addMessageFilter(std::function<bool(MSG&)> fn);

    // Native window bookkeeping (called by LuWindow): removing the last window posts the
    // quit message with code 0.
    void windowAdded(HWND hwnd, LuWindow* window);
    void windowRemoved(HWND hwnd);
    size_t windowCount() const { return windows_.size(); }
    LuWindow* window(HWND hwnd) const;

    // The program's folder, without a trailing backslash.
    const std::wstring& programFolder() const { return programFolder_; }

    // The toolkit's window class for native windows.
    static const wchar_t* windowClassName();

private:
    quelo::ScopedOleInit ole_; // drag and drop, accessibility
    std::unique_ptr<LuGdiplusSession> gdiplus_;
    std::map<HWND, LuWindow*> windows_;
    std::vector<std::function<void()>> idle_;
    std::vector<std::function<bool(MSG&)>> filters_;
    std::wstring programFolder_;
    bool running_ = false;
};
