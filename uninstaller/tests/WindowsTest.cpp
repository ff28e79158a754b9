/*
 * Checks the uninstaller's embedded images and its two windows by building real window objects and
 * reading their state back. Some tests call the window methods directly, without showing a window.
 * The others show it, post mouse or window messages to its handle and run the message loop through
 * pump(), since posted messages have no effect until this thread dispatches them. Each test gets
 * its own LuApplication from the fixture. The counters in the progress window's code are shared by
 * the whole process, so the tests compare them relatively or accept either phase.
 */
#include "uninstaller/UninstallMessages.h"
#include "uninstaller/UninstallObserver.h"
#include "uninstaller/windows/QueloMainWindow.h"
#include "uninstaller/windows/QueloPromptWindow.h"
#include "uninstaller/windows/SkinQuery.h"
#include "uninstaller/windows/UninstallImages.h"
#include "testsupport/TestSupport.h"
#include "uitoolkit/host/LuApplication.h"
#include "uitoolkit/resources/LuImage.h"
#include <gtest/gtest.h>
#include <memory>

namespace quelo {
namespace {

// Runs this thread's messages for a while (the windows live on it).
void pump(DWORD ms = 50)
{
    // The loop body runs at least once, even with ms at 0, and a handler that takes long can push
    // the return past the deadline.
    const ULONGLONG end = ::GetTickCount64() + ms;
    do {
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A closing window may post WM_QUIT. It is taken off the queue and dropped, so
            // messages behind it are still handled and a later pump() does not meet it.
            if (m.message == WM_QUIT) continue;
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        ::Sleep(5);
    } while (::GetTickCount64() < end);
}

// Posts a press and a release at the middle of r, which is in client coordinates, then runs the
// loop so that the click has taken effect on return. The window may be gone by then.
void click(HWND hwnd, const RECT& r)
{
    // For the progress window's OK button, left 396 and right 470 give x = 433.
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
    pump();
}

// Toolkit objects are deleted through their own class.
template <class W>
struct Owned {
    // The object is created with the holder and deleted at the end of the scope, also when an
    // ASSERT leaves the test early. A holder must not be copied, or both copies would delete the
    // same object.
    W* w = new W();
    ~Owned() { delete w; }
    W* operator->() const { return w; }
};

// The application is a member so that it exists before the test body creates a window and outlives
// the windows, which are locals of that body.
struct UninstallWindows : ::testing::Test {
    LuApplication app;
};

// Counts the confirmations the prompt passes on, in place of the real check.
struct Confirms : UninstallUiCallback {
    int calls = 0;
    void confirmUninstall() override { ++calls; }
};

TEST_F(UninstallWindows, EveryImageIsEmbeddedAtItsSize)
{
    const std::tuple<const wchar_t*, UINT, UINT> sizes[] = {
        {L"button_click.png", 74, 32}, {L"button_hover.png", 74, 32},   {L"button_normal.png", 74, 32},
        {L"button_foucs.png", 74, 32}, {L"button_disable.png", 74, 32}, {L"hover_close.png", 28, 20},
        {L"normal_close.png", 28, 20}, {L"press_close.png", 28, 20},    {L"min_hover.png", 24, 20},
        {L"min_normal.png", 24, 20},   {L"min_press.png", 24, 20},      {L"background.png", 4, 180},
        {L"icon.png", 64, 64},         {L"retry_icon.png", 64, 64},     {L"Quelo.png", 36, 34},
        {L"Quelo5.png", 47, 24},       {L"edit_bk.png", 77, 24},        {L"uninstall_bk.png", 480, 360},
        {L"arrow.png", 7, 13},         {L"progressbar.png", 23, 24},    {L"progressbar_bk.png", 31, 24},
    };
    // The window constructors do this themselves, but this test creates no window.
    registerUninstallImages();
    for (const auto& [name, w, h] : sizes) {
        const LuImage image = LuImage::load(uninstallImage(name));
        // A null image ends the test here, as its size would mean nothing; a wrong size is only
        // recorded and the loop goes on.
        ASSERT_FALSE(image.isNull()) << test::narrow(name);
        EXPECT_EQ(image.width(), static_cast<int>(w)) << test::narrow(name);
        EXPECT_EQ(image.height(), static_cast<int>(h)) << test::narrow(name);
    }
    // An unknown name has to give a null image rather than some other picture.
    EXPECT_TRUE(LuImage::load(uninstallImage(L"missing.png")).isNull());
}

// The windows are never shown here: the anchors must already give final rectangles after
// construction.
TEST_F(UninstallWindows, ButtonsSitWhereTheLayoutPutsThem)
{
    Owned<QueloPromptWindow> owned;
    QueloPromptWindow& prompt = *owned.w;
    // The close image is 28 wide and sits at the right edge: 330 - 28 = 302.
    EXPECT_EQ(prompt.closeRect().left, 302);
    EXPECT_EQ(prompt.closeRect().top, 2);
    // Window size less margin less button size: left is 246 and top is 148, so OK must end at 241.
    EXPECT_EQ(prompt.cancelRect().left, 330 - 10 - 74);
    EXPECT_EQ(prompt.cancelRect().top, 190 - 10 - 32);
    EXPECT_EQ(prompt.okRect().right, prompt.cancelRect().left - 5);
    EXPECT_EQ(prompt.okRect().top, prompt.cancelRect().top);
    Owned<QueloMainWindow> ownedProgress;
    QueloMainWindow& progress = *ownedProgress.w;
    EXPECT_EQ(progress.okRect().left, 480 - 10 - 74);
    EXPECT_EQ(progress.okRect().bottom, 360 - 5);
    EXPECT_EQ(progress.closeRect().right, 480);
}

TEST_F(UninstallWindows, ProgressBarCreepsOnAndNeverGoesBack)
{
    Owned<QueloMainWindow> owned;
    QueloMainWindow& w = *owned.w;
    // tick() is called directly, so the result does not depend on real time: 30 steps of 0.01 make
    // 0.30.
    for (int i = 0; i < 30; ++i) w.tick();
    EXPECT_NEAR(w.barValue(), 0.30, 1e-9);
    w.progress(L"C:\\Q\\a.dll", 0.10); // the timer ran ahead
    EXPECT_NEAR(w.barValue(), 0.30, 1e-9);
    w.progress(L"C:\\Q\\b.dll", 0.55);
    EXPECT_NEAR(w.barValue(), 0.55, 1e-9);
    // progress() passes 3.0 on as it is, so this pins the upper limit of the bar itself.
    w.progress(L"C:\\Q\\c.dll", 3.0);
    EXPECT_DOUBLE_EQ(w.barValue(), 1.0);
    Owned<QueloMainWindow> ownedIdle;
    QueloMainWindow& idle = *ownedIdle.w;
    // 150 steps would add up to 1.5 without that limit.
    for (int i = 0; i < 150; ++i) idle.tick();
    EXPECT_DOUBLE_EQ(idle.barValue(), 1.0) << "without reports the bar still fills, and stops at 1";
}

TEST_F(UninstallWindows, FileListKeepsTwoHundredLinesAndRefreshesEverySecondMessage)
{
    Owned<QueloMainWindow> owned;
    QueloMainWindow& w = *owned.w;
    // The refresh counter is shared by all progress windows, so an earlier test may have left it
    // at 0 or 1. Two messages cause exactly one refresh in both cases, but the line shown is the
    // second path from 0 and the first path from 1.
    w.progress(L"C:\\Q\\1", 0.0);
    w.progress(L"C:\\Q\\2", 0.0);
    ASSERT_EQ(w.lines().size(), 1u) << "two messages, one refresh";
    const std::wstring shown = w.lines()[0];
    EXPECT_TRUE(shown == L"C:\\Q\\1" || shown == L"C:\\Q\\2");
    // 398 more messages make 199 refreshes, which with the first line gives exactly 200.
    for (int i = 3; i <= 400; ++i) w.progress(L"C:\\Q\\" + std::to_wstring(i), i / 200.0);
    ASSERT_EQ(w.lines().size(), 200u);
    const std::wstring last = w.lines().back();
    // Two messages again guarantee one refresh, which must reuse the last line instead of adding
    // one.
    w.progress(L"C:\\Q\\401", 1.0);
    w.progress(L"C:\\Q\\402", 1.0);
    EXPECT_EQ(w.lines().size(), 200u);
    EXPECT_NE(w.lines().back(), last) << "the 200th line keeps changing";
}

TEST_F(UninstallWindows, OkAndCloseWorkOnlyAfterTheEnd)
{
    Owned<QueloMainWindow> owned;
    QueloMainWindow& w = *owned.w;
    ASSERT_TRUE(w.show());
    pump();
    // SendMessageW returns what queryState() put into the event's result, so this also covers the
    // way through onWindowEvent().
    EXPECT_EQ(::SendMessageW(w.hwnd(), kMsgQueryState, kQueryOkEnabled, 0), 0);
    click(w.hwnd(), w.okRect());
    click(w.hwnd(), w.closeRect());
    ASSERT_TRUE(::IsWindow(w.hwnd())) << "disabled buttons do nothing";
    ::PostMessageW(w.hwnd(), kMsgProgress, reinterpret_cast<WPARAM>(new std::wstring(L"C:\\Q\\x")),
                   reinterpret_cast<LPARAM>(new double(0.25)));
    ::PostMessageW(w.hwnd(), kMsgCleanFinished, 0, 0);
    // Both messages are handled in posting order. The window frees the string and the double, so
    // the test must not.
    pump();
    EXPECT_TRUE(w.finished());
    EXPECT_TRUE(w.okEnabled());
    EXPECT_TRUE(w.closeEnabled());
    EXPECT_TRUE(w.resultShown());
    // The end message carried 0, which the window reads as CleanOutcome::Removed.
    EXPECT_EQ(w.resultText(), L"卸载已完成！");
    EXPECT_DOUBLE_EQ(w.barValue(), 1.0);
    // Reports after the end are still freed and counted.
    const int before = QueloMainWindow::messagesReceived();
    ::PostMessageW(w.hwnd(), kMsgProgress, reinterpret_cast<WPARAM>(new std::wstring(L"late")),
                   reinterpret_cast<LPARAM>(new double(0.5)));
    pump();
    // The difference is compared because the count covers the whole process.
    EXPECT_EQ(QueloMainWindow::messagesReceived(), before + 1);
    EXPECT_DOUBLE_EQ(w.barValue(), 1.0);
    // The handle is kept first, since the click destroys the window it belongs to.
    HWND h = w.hwnd();
    click(h, w.okRect());
    EXPECT_FALSE(::IsWindow(h));
}

// The system's ways of closing a window: Alt+F4 (the key as the default handling reads it),
// the system menu's Close, and WM_CLOSE itself.
void closeTheSystemsWays(HWND h)
{
    ::PostMessageW(h, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1 | (0x3E << 16) | (1 << 29)));
    ::PostMessageW(h, WM_SYSKEYUP, VK_F4, static_cast<LPARAM>(1 | (0x3E << 16) | (1 << 29) | (3u << 30)));
    ::PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(h, WM_CLOSE, 0, 0);
    pump();
}

// Before the end message no system close may get through; after it, a plain WM_CLOSE must.
TEST_F(UninstallWindows, ProgressWindowStaysUntilTheEndWhateverClosesIt)
{
    Owned<QueloMainWindow> owned;
    QueloMainWindow& w = *owned.w;
    ASSERT_TRUE(w.show());
    pump();
    const HWND h = w.hwnd();
    closeTheSystemsWays(h);
    ASSERT_TRUE(::IsWindow(h)) << "closed while the files are still being removed";
    EXPECT_TRUE(::IsWindowVisible(h));
    // A running timer shows that the attempts did not set off the end handling either.
    EXPECT_TRUE(w.timerRunning());
    ::PostMessageW(h, kMsgCleanFinished, 0, 0);
    pump();
    ASSERT_TRUE(w.finished());
    // After the end the system's close works as the window's own buttons do.
    ::PostMessageW(h, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(::IsWindow(h));
}

TEST_F(UninstallWindows, ResultSaysWhatWasLeft)
{
    const std::pair<CleanOutcome, const wchar_t*> cases[] = {
        {CleanOutcome::Removed, L"卸载已完成！"},
        {CleanOutcome::Remaining, L"卸载已完成，部分文件将在重新启动后删除。"},
        {CleanOutcome::Refused, L"卸载未完成：此文件夹不是Quelo的安装文件夹。"},
    };
    for (const auto& [outcome, text] : cases) {
        Owned<QueloMainWindow> owned;
        // finish() needs no visible window, so each outcome gets a fresh one that is never shown.
        owned->finish(outcome);
        QueloMainWindow& w = *owned.w;
        EXPECT_EQ(w.resultText(), text);
    }
}

// Follows the prompt through a whole session: confirm, client found running, retry, found running
// again, check passed. The test posts the answers that would follow the callback.
TEST_F(UninstallWindows, PromptRunningPageAndRetry)
{
    Confirms confirms;
    Owned<QueloPromptWindow> owned;
    QueloPromptWindow& w = *owned.w;
    // The window keeps a plain pointer, so confirms is declared before the window and outlives it.
    w.setCallback(&confirms);
    ASSERT_TRUE(w.show());
    pump();
    EXPECT_EQ(w.pageState(), 0);
    EXPECT_EQ(w.okText(), L"确定");
    click(w.hwnd(), w.okRect());
    EXPECT_EQ(confirms.calls, 1);
    EXPECT_FALSE(::IsWindowVisible(w.hwnd())) << "OK hides the window while the check runs";

    ::PostMessageW(w.hwnd(), kMsgClientRunning, 0, 0);
    // The hidden window still has its handle and receives the message, which must bring it back.
    pump();
    EXPECT_EQ(w.pageState(), 1);
    EXPECT_EQ(w.okText(), L"重试");
    EXPECT_TRUE(::IsWindowVisible(w.hwnd()));
    RECT r{};
    ::GetWindowRect(w.hwnd(), &r);
    // Page 1 asks for a height of 200, and the resize handler has to bring it back to 190.
    EXPECT_EQ(r.right - r.left, 330);
    EXPECT_EQ(r.bottom - r.top, 190);

    click(w.hwnd(), w.okRect());
    EXPECT_EQ(confirms.calls, 2);
    EXPECT_EQ(w.pageState(), 1) << "Retry keeps the page";
    ::PostMessageW(w.hwnd(), kMsgClientRunning, 0, 0);
    // A second "running" answer must leave the page as it is and show the window again.
    pump();
    EXPECT_EQ(w.pageState(), 1);

    HWND h = w.hwnd();
    ::PostMessageW(h, kMsgCheckPassed, 0, 0);
    pump();
    EXPECT_FALSE(::IsWindow(h)) << "a passing check closes the prompt";
}

TEST_F(UninstallWindows, CancelAndCloseEndThePrompt)
{
    // Both buttons must close the window without reporting a confirmation.
    for (bool useClose : {false, true}) {
        Confirms confirms;
        Owned<QueloPromptWindow> owned;
        QueloPromptWindow& w = *owned.w;
        w.setCallback(&confirms);
        ASSERT_TRUE(w.show());
        pump();
        HWND h = w.hwnd();
        click(h, useClose ? w.closeRect() : w.cancelRect());
        EXPECT_FALSE(::IsWindow(h));
        EXPECT_EQ(confirms.calls, 0);
    }
}

} // namespace
} // namespace quelo
