/*
 * Runs the application's message loop on the test's own thread and checks when it ends, what exec
 * returns, and in which order filters and idle handlers get their turn. The windows are plain ones
 * whose procedure tells the application nothing, so a test reports them itself with windowAdded
 * and windowRemoved. Handlers and filters capture the test's locals by reference and steer the
 * loop from inside by posting messages or destroying windows; the checks after exec read what they
 * recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "uitoolkit/host/LuApplication.h"
#include "uitoolkit/host/tests/HostTestSupport.h"

namespace {

TEST(Application, LoopWithoutWindowsEndsAtOnce)
{
    LuApplication app;
    EXPECT_EQ(LuApplication::instance(), &app);
    EXPECT_EQ(app.exec(), 0);
    EXPECT_FALSE(app.isRunning());
}

TEST(Application, ClosingTheLastWindowEndsTheLoopWithZero)
{
    LuApplication app;
    HWND a = hosttest::makeWindow(0, 0, 10, 10, false);
    HWND b = hosttest::makeWindow(0, 0, 10, 10, false);
    app.windowAdded(a, nullptr);
    app.windowAdded(b, nullptr);
    int idles = 0;
    size_t countAfterFirst = 0;
    const DWORD tid = ::GetCurrentThreadId();
    app.addIdleHandler([&] {
        ++idles;
        // The thread message posted at the end of this pass gives the loop something to handle,
        // which makes a second idle pass due.
        if (idles == 1) {
            ::DestroyWindow(a);
            app.windowRemoved(a);
            countAfterFirst = app.windowCount();
            ::PostThreadMessageW(tid, WM_APP + 3, 0, 0);
        } else if (idles == 2) {
            ::DestroyWindow(b);
            app.windowRemoved(b);
        }
    });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(idles, 2);
    EXPECT_EQ(countAfterFirst, 1u) << "one window left: the loop went on";
    EXPECT_EQ(app.windowCount(), 0u);
}

TEST(Application, QuitCodeIsReturnedAndFiltersSeeMessagesFirst)
{
    LuApplication app;
    HWND w = hosttest::makeWindow(0, 0, 10, 10, false);
    app.windowAdded(w, nullptr);
    std::string seen;
    app.addMessageFilter([&](MSG& m) {
        if (m.message == WM_APP + 1) seen += "older";
        return false;
    });
    app.addMessageFilter([&](MSG& m) {
        if (m.message == WM_APP + 1) {
            // Both WM_APP + 1 messages reach this filter; the one with wParam 1 stops here, so the
            // older filter adds its word just for the second.
            seen += "newer,";
            return m.wParam == 1; // consumes the first one
        }
        if (m.message == WM_APP + 2) ::PostQuitMessage(7);
        return false;
    });
    ::PostMessageW(w, WM_APP + 1, 1, 0);
    ::PostMessageW(w, WM_APP + 1, 2, 0);
    ::PostMessageW(w, WM_APP + 2, 0, 0);
    EXPECT_EQ(app.exec(), 7);
    EXPECT_EQ(seen, "newer,newer,older") << "the newest filter first; a consumed message goes no further";
    ::DestroyWindow(w);
    app.windowRemoved(w);
}

TEST(Application, IdleHandlersWaitForARealMessage)
{
    LuApplication app;
    HWND w = hosttest::makeWindow(0, 0, 10, 10, false);
    app.windowAdded(w, nullptr);
    std::string log;
    const DWORD tid = ::GetCurrentThreadId();
    std::thread poster;
    app.addIdleHandler([&] {
        log += "idle1,";
        // True in the first pass alone, as the log keeps growing; the second pass finds a longer
        // log and quits, yet idle2 still runs in that pass.
        if (log == "idle1,") {
            ::PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        } else {
            ::PostQuitMessage(0);
        }
    });
    app.addIdleHandler([&] { log += "idle2,"; });
    app.addMessageFilter([&](MSG& m) {
        if (m.message == WM_MOUSEMOVE && m.hwnd == w) {
            log += "move,";
            // Arrives while the queue is empty: only it may wake the idle handlers again.
            poster = std::thread([tid] {
                ::Sleep(80);
                ::PostThreadMessageW(tid, WM_APP + 9, 0, 0);
            });
        }
        if (m.message == WM_APP + 9) log += "app,";
        return false;
    });
    EXPECT_EQ(app.exec(), 0);
    // A std::thread destroyed while joinable ends the process; it was not started if the move did
    // not arrive.
    if (poster.joinable()) poster.join();
    EXPECT_EQ(log, "idle1,idle2,move,app,idle1,idle2,");
    ::DestroyWindow(w);
    app.windowRemoved(w);
}

TEST(Application, DestructionDestroysRemainingWindows)
{
    HWND w = nullptr;
    {
        LuApplication app;
        w = hosttest::makeWindow(0, 0, 10, 10, false);
        app.windowAdded(w, nullptr);
        EXPECT_EQ(app.window(w), nullptr);
        EXPECT_EQ(app.windowCount(), 1u);
    }
    EXPECT_FALSE(::IsWindow(w));
    EXPECT_EQ(LuApplication::instance(), nullptr);
    MSG msg;
    // Looks without removing: a quit left in the queue would end the next loop run on this thread.
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "no quit left behind";
}

} // namespace
