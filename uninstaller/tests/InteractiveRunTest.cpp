// The interactive uninstall, driven by posted clicks: confirm, the running page while the
// client runs, Retry once it ended, the copy's progress window, the end.
#include "UninstallProgram.h"
#include "common/Handle.h"
#include "UserEntries.h"
#include "uninstaller/windows/SkinQuery.h"
#include <gtest/gtest.h>
#include <objidl.h>
#include <gdiplus.h>
#include <tlhelp32.h>

namespace quelo {
namespace {

namespace sc = test::standin;

struct Found {
    DWORD pid; // 0: any process
    HWND hwnd;
};

// The uninstaller's windows are top-level toolkit windows captioned "Quelo5 卸载".
BOOL CALLBACK findWindow(HWND hwnd, LPARAM p)
{
    auto* f = reinterpret_cast<Found*>(p);
    wchar_t caption[64] = {};
    ::GetWindowTextW(hwnd, caption, 64);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (wcscmp(caption, L"Quelo5 卸载") == 0 && (f->pid == 0 || f->pid == pid)) {
        f->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND windowOf(DWORD pid)
{
    Found f{pid, nullptr};
    ::EnumWindows(&findWindow, reinterpret_cast<LPARAM>(&f));
    return f.hwnd;
}

LRESULT query(HWND h, WPARAM what)
{
    return ::SendMessageW(h, kMsgQueryState, what, 0);
}

void click(HWND h, int x, int y)
{
    ::PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

std::wstring programOf(DWORD pid)
{
    quelo::ScopedHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snap) return {};
    MODULEENTRY32W me{};
    me.dwSize = sizeof(me);
    std::wstring out = ::Module32FirstW(snap.get(), &me) ? me.szExePath : L"";
    snap.reset();
    return out;
}

// With QUELO_SCREENSHOT_DIR set, saves what the screen shows of the window as <name>.png.
void screenshot(HWND h, const wchar_t* name)
{
    wchar_t dir[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"QUELO_SCREENSHOT_DIR", dir, MAX_PATH)) return;
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ::Sleep(300);
    RECT r{};
    ::GetWindowRect(h, &r);
    const int w = r.right - r.left, hgt = r.bottom - r.top;
    const ScopedWindowDC screenDc = windowDC(nullptr);
    HDC screen = screenDc.get().dc;
    const ScopedMemoryDC mem(::CreateCompatibleDC(screen));
    const ScopedBitmap bmp(::CreateCompatibleBitmap(screen, w, hgt));
    {
        const ScopedSelection selected = selectInto(mem.get(), bmp.get());
        ::BitBlt(mem.get(), 0, 0, w, hgt, screen, r.left, r.top, SRCCOPY);
    }
    {
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        {
            Gdiplus::Bitmap image(bmp.get(), nullptr);
            CLSID png;
            CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
            image.Save((std::wstring(dir) + L"\\" + name + L".png").c_str(), &png, nullptr);
        }
        Gdiplus::GdiplusShutdown(token);
    }
}

struct InteractiveRun : ::testing::Test {
    void SetUp() override { test::removeUserEntries(); }
    void TearDown() override { test::removeUserEntries(); }
};

TEST_F(InteractiveRun, ConfirmWaitForTheClientRetryAndFinish)
{
    test::TempFolder base(L"interactive");
    const std::wstring root = base / L"Quelo\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(
            test::putFile(root + L"5.10.0.2\\res\\skin\\image" + std::to_wstring(i) + L".png", std::string("x")));
    // The helpers take a while, so the progress window is seen while the cleaner works.
    ASSERT_TRUE(test::putFile(root + L"5.10.0.2\\quelorun.txt",
                              test::narrow(L"record=" + base.path() + L"quelorun.record.txt\nsleepMs=1500\n")));
    ASSERT_TRUE(test::makeUserEntries(true));

    // The client runs from the install folder.
    test::Process client;
    ASSERT_TRUE(
        test::startProcess(root + L"Quelo.exe", L"--ignore --record=" + test::quoted(base / L"client.txt"), client));
    test::EndOnExit endClient{client};
    ASSERT_TRUE(test::waitFor([&] { return sc::readRecord(base / L"client.txt").has(L"window"); }));

    test::Process first;
    ASSERT_TRUE(test::startProcess(root + L"UnInstall.exe", L"", first));
    test::EndOnExit endFirst{first};

    // Confirm page.
    HWND prompt = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (prompt = windowOf(first.pid)) && ::IsWindowVisible(prompt); }));
    EXPECT_EQ(query(prompt, kQueryPage), 0);
    RECT r{};
    ::GetWindowRect(prompt, &r);
    EXPECT_EQ(r.right - r.left, 330);
    EXPECT_EQ(r.bottom - r.top, 190);
    wchar_t caption[64] = {};
    ::GetWindowTextW(prompt, caption, 64);
    EXPECT_EQ(std::wstring(caption), L"Quelo5 卸载");
    screenshot(prompt, L"uninstall-prompt-confirm");

    // OK: the check finds the client and the running page comes up.
    const int okX = 330 - 10 - 74 - 5 - 37, okY = 190 - 10 - 16;
    click(prompt, okX, okY);
    ASSERT_TRUE(test::waitFor([&] { return query(prompt, kQueryPage) == 1 && ::IsWindowVisible(prompt); }));
    EXPECT_EQ(query(prompt, kQueryOkTextIsRetry), 1);
    screenshot(prompt, L"uninstall-prompt-running");

    // Retry while the client still runs: the same page again, no copy started.
    click(prompt, okX, okY);
    ::Sleep(300);
    ASSERT_TRUE(test::waitFor([&] { return ::IsWindowVisible(prompt) != FALSE; }));
    EXPECT_EQ(query(prompt, kQueryPage), 1);
    EXPECT_EQ(windowOf(0), prompt) << "no progress window yet";

    // The client ends; Retry passes the check, the prompt closes and the first process ends.
    client.terminate();
    ASSERT_EQ(client.wait(5000), 1u);
    const size_t mark = test::logMark();
    click(prompt, okX, okY);
    EXPECT_EQ(first.wait(15000), 0u);
    EXPECT_FALSE(::IsWindow(prompt));

    // The copy from the setup folder shows the progress window.
    HWND progress = nullptr;
    ASSERT_TRUE(test::waitFor(
        [&] { return (progress = windowOf(0)) && progress != prompt && ::IsWindowVisible(progress); }, 15000));
    DWORD copyPid = 0;
    ::GetWindowThreadProcessId(progress, &copyPid);
    const std::wstring copy = programOf(copyPid);
    EXPECT_TRUE(StartsWithNoCaseAscii(copy, test::setupFolderPath())) << test::narrow(copy);
    quelo::ScopedHandle copyProcess(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copyPid));
    ASSERT_NE(copyProcess.get(), nullptr);

    // While the cleaner works the buttons are disabled and clicks on them do nothing.
    ASSERT_TRUE(test::waitFor([&] { return query(progress, kQueryMessages) >= 1; }));
    EXPECT_EQ(query(progress, kQueryOkEnabled), 0);
    EXPECT_EQ(query(progress, kQueryCloseEnabled), 0);
    EXPECT_EQ(query(progress, kQueryFinished), 0);
    click(progress, 480 - 10 - 37, 360 - 5 - 16);
    click(progress, 480 - 14, 12);
    screenshot(progress, L"uninstall-progress-running");
    ::Sleep(200);
    EXPECT_TRUE(::IsWindow(progress));
    EXPECT_GT(query(progress, kQueryBarPermille), 0);

    // The end: result shown, list hidden, bar full, buttons enabled; the client is gone.
    ASSERT_TRUE(test::waitFor([&] { return query(progress, kQueryFinished) == 1; }, 30000));
    EXPECT_EQ(query(progress, kQueryResultShown), 1);
    EXPECT_EQ(query(progress, kQueryListShown), 0);
    EXPECT_EQ(query(progress, kQueryBarPermille), 1000);
    EXPECT_EQ(query(progress, kQueryOkEnabled), 1);
    EXPECT_EQ(query(progress, kQueryCloseEnabled), 1);
    EXPECT_GE(query(progress, kQueryMessages), 3 + 40);
    EXPECT_GE(query(progress, kQueryListLines), 1);
    EXPECT_FALSE(test::exists(root));
    screenshot(progress, L"uninstall-progress-finish");

    // The interactive run also takes the registry entries and shortcuts; another product's
    // shortcut keeps the Vornel folder.
    EXPECT_FALSE(test::valueExists(test::kRunKey, L"Quelo"));
    EXPECT_TRUE(test::valueExists(test::kRunKey, L"OtherProduct"));
    EXPECT_FALSE(test::keyExists(test::kProductKey));
    EXPECT_FALSE(test::keyExists(test::kUninstallKey));
    for (const auto& s : test::clientShortcuts()) EXPECT_FALSE(test::exists(s)) << test::narrow(s);
    EXPECT_TRUE(test::exists(test::shellFolderOf(CSIDL_PROGRAMS) + L"Vornel\\Other.lnk"));

    const std::wstring log = test::logSince(mark);
    EXPECT_NE(log.find(L"para is -delete -path \"" + test::withoutTrailingBackslash(root) + L"\""), std::wstring::npos)
        << test::narrow(log);
    EXPECT_NE(log.find(L"run model is 2."), std::wstring::npos);
    EXPECT_NE(log.find(L"Clean finish, stop timer."), std::wstring::npos);

    // OK closes the window and the copy ends.
    click(progress, 480 - 10 - 37, 360 - 5 - 16);
    EXPECT_EQ(::WaitForSingleObject(copyProcess.get(), 10000), WAIT_OBJECT_0);
    DWORD code = 99;
    ::GetExitCodeProcess(copyProcess.get(), &code);
    EXPECT_EQ(code, 0u);
    copyProcess.reset();
}

TEST_F(InteractiveRun, AltF4WhileRemovingLeavesTheProgressWindowUntilTheEnd)
{
    test::TempFolder base(L"altf4");
    const std::wstring root = base / L"Quelo\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    // The helper takes a while, so the window is asked to close while the cleaner works.
    ASSERT_TRUE(test::putFile(root + L"5.10.0.2\\quelorun.txt",
                              test::narrow(L"record=" + base.path() + L"quelorun.record.txt\nsleepMs=1500\n")));
    test::Process copy;
    ASSERT_TRUE(test::startProcess(test::binPath(L"Uninstall.exe"),
                                   L"-delete -path " + test::quoted(test::withoutTrailingBackslash(root)), copy));
    test::EndOnExit endCopy{copy};
    HWND progress = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (progress = windowOf(copy.pid)) && ::IsWindowVisible(progress); }, 15000));
    ASSERT_TRUE(test::waitFor([&] { return query(progress, kQueryMessages) >= 1; }));
    ASSERT_EQ(query(progress, kQueryFinished), 0) << "the cleaner must still be at work";
    ::PostMessageW(progress, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1 | (0x3E << 16) | (1 << 29)));
    ::PostMessageW(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(progress, WM_CLOSE, 0, 0);

    // The end message comes after the closes: the window is there to take it.
    ASSERT_TRUE(test::waitFor([&] { return !::IsWindow(progress) || query(progress, kQueryFinished) == 1; }, 30000));
    ASSERT_TRUE(::IsWindow(progress)) << "the progress window closed before the end";
    EXPECT_FALSE(test::exists(root));
    ::PostMessageW(progress, WM_CLOSE, 0, 0);
    EXPECT_EQ(copy.wait(10000), 0u);
}

TEST_F(InteractiveRun, CancelOnTheConfirmPageChangesNothing)
{
    test::TempFolder base(L"cancel");
    const std::wstring root = base / L"Quelo\\";
    ASSERT_TRUE(test::makeInstallRoot(root, base.path()));
    test::Process first;
    ASSERT_TRUE(test::startProcess(root + L"UnInstall.exe", L"", first));
    test::EndOnExit endFirst{first};
    HWND prompt = nullptr;
    ASSERT_TRUE(test::waitFor([&] { return (prompt = windowOf(first.pid)) && ::IsWindowVisible(prompt); }));
    click(prompt, 330 - 10 - 37, 190 - 10 - 16);
    EXPECT_EQ(first.wait(10000), 0u);
    EXPECT_TRUE(test::exists(root + L"Quelo.exe"));
    EXPECT_FALSE(test::exists(base / L"quelorun.record.txt"));
}

} // namespace
} // namespace quelo
