// Finding, closing and ending product processes, with real processes of the stand-in client,
// and telling a full-screen program from the desktop.
#include "updater/control/ProcessControl.h"
#include "common/Handle.h"
#include "updater/control/CUpdateCtrl.h"
#include "updater/base/tests/LogCapture.h"
#include "testsupport/TestSupport.h"
#include "testsupport/standin/StandinClient.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace quelo;
using namespace quelo::test;

namespace {

// A stand-in product "Quelo.exe" running from a folder of its own, with its window open.
class RunningProduct {
public:
    explicit RunningProduct(const std::wstring& folder, bool ignoreQuit = false) : folder_(folder)
    {
        record_ = folder + L"product.record.txt";
        if (!standin::installProduct(folder + L"Quelo.exe")) return;
        std::wstring args = L"--timeout=60000 --record=" + test::quoted(record_);
        if (ignoreQuit) args = L"--ignore " + args;
        if (!startProcess(folder + L"Quelo.exe", args, process_)) return;
        started_ = waitFor([&] { return standin::readRecord(record_).has(L"window"); }, 20000);
    }
    ~RunningProduct() { process_.terminate(); }

    bool started() const { return started_; }
    DWORD pid() const { return process_.pid; }
    Process& process() { return process_; }
    HWND window() const
    {
        return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(standin::readRecord(record_).get(L"window"))));
    }
    standin::Record record() const { return standin::readRecord(record_); }
    bool running() { return process_.wait(0) == STILL_ACTIVE; }

private:
    std::wstring folder_;
    std::wstring record_;
    Process process_;
    bool started_ = false;
};

std::wstring lowerWithSlashes(std::wstring s)
{
    for (auto& c : s) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return s;
}

TEST(FindProcessByPath, FindsTheProductOfItsFolderOnly)
{
    TempFolder rootA{L"pa"}, rootB{L"pb"}, empty{L"pc"};
    RunningProduct a(rootA.path()), b(rootB.path());
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    EXPECT_EQ(FindProcessByPath(kProductProgram, rootA.path()), a.pid());
    EXPECT_EQ(FindProcessByPath(kProductProgram, rootB.path()), b.pid());
    // Case is ignored in the name and the folder; a folder without its backslash gets one.
    const std::wstring bare = rootA.path().substr(0, rootA.path().size() - 1);
    EXPECT_EQ(FindProcessByPath(L"QUELO.EXE", lowerWithSlashes(bare)), a.pid());
    EXPECT_EQ(FindProcessByPath(kProductProgram, empty.path()), 0u);
    EXPECT_EQ(FindProcessByPath(L"Other.exe", rootA.path()), 0u);
}

TEST(CloseProcessesByPath, ProductOfAnotherRootIsNeitherAskedNorEnded)
{
    TempFolder mine{L"cm"}, other{L"co"};
    RunningProduct product(mine.path()), foreign(other.path());
    ASSERT_TRUE(product.started());
    ASSERT_TRUE(foreign.started());
    CloseProcessesByPath(kProductProgram, mine.path(), kProductWindowClass, kProductQuitMessage);
    EXPECT_NE(product.process().wait(5000), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(foreign.running());
    EXPECT_FALSE(foreign.record().has(L"message"));
}

TEST(CloseProcessesByPath, ProductThatQuitsOnTheMessageEndsByItself)
{
    TempFolder root{L"cq"};
    RunningProduct product(root.path());
    ASSERT_TRUE(product.started());
    LogCapture log;
    CloseProcessesByPath(kProductProgram, root.path(), kProductWindowClass, kProductQuitMessage);
    EXPECT_EQ(product.process().wait(5000), 0u);
    // The window got the message and the product left its loop by itself (a terminated
    // product never records its end).
    EXPECT_EQ(product.record().get(L"message"), L"33369");
    EXPECT_EQ(product.record().get(L"windowEnd"), L"0");
    EXPECT_TRUE(log.has(L"Post msg 33369 to " +
                        std::to_wstring(static_cast<int>(reinterpret_cast<INT_PTR>(product.window()))) +
                        L" for quit.\n"))
        << joined(log.lines());
}

// The installer ends the programs of the folders it changes with the closer its record brings:
// the controller's process control, handed down through the core.
TEST(CloseProcessesByPath, TheInstallRecordEndsProgramsThroughTheControllersProcessControl)
{
    TempFolder root{L"cr"}, program{L"cp"};
    RunningProduct product(root.path());
    ASSERT_TRUE(product.started());
    CUpdateCtrl ctrl(program.path());
    const InstallParams params = ctrl.core().MakeInstallParams();
    ASSERT_TRUE(params.closeProcesses);
    params.closeProcesses(kProductProgram, root.path(), kProductWindowClass, kProductQuitMessage);
    EXPECT_EQ(product.process().wait(5000), 0u);
    EXPECT_EQ(product.record().get(L"message"), L"33369");
}

TEST(CloseProcessesByPath, ProductThatIgnoresTheMessageIsEndedAfterHalfASecond)
{
    TempFolder root{L"ci"};
    RunningProduct product(root.path(), /*ignoreQuit=*/true);
    ASSERT_TRUE(product.started());
    const ULONGLONG start = GetTickCount64();
    CloseProcessesByPath(kProductProgram, root.path(), kProductWindowClass, kProductQuitMessage);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(product.process().wait(5000), 0u); // terminated with exit code 0
    EXPECT_GE(took, 450u);
    EXPECT_LT(took, 5000u);
    const auto record = product.record();
    EXPECT_EQ(record.get(L"message"), L"33369");
    EXPECT_FALSE(record.has(L"windowEnd")); // it never left its loop
}

TEST(CloseProcessesByPath, ProcessWithoutTheProductWindowIsEndedWithoutAMessage)
{
    TempFolder root{L"cw"};
    ASSERT_TRUE(standin::installRecorder(root.path(), L"Quelo.exe", L"sleepMs=60000\n"));
    Process p;
    ASSERT_TRUE(startProcess(root / L"Quelo.exe", L"", p));
    EndOnExit ender{p};
    ASSERT_TRUE(waitFor([&] { return FindProcessByPath(kProductProgram, root.path()) == p.pid; }));
    LogCapture log;
    CloseProcessesByPath(kProductProgram, root.path(), kProductWindowClass, kProductQuitMessage);
    EXPECT_EQ(p.wait(5000), 0u);
    EXPECT_FALSE(log.hasPrefix(L"Post msg")) << joined(log.lines());
}

// A product process that this updater may not open, or whose module list it may not read,
// is never taken for the product of the folder, and closing the folder's processes leaves it
// running.
TEST(ProcessControlGuarded, AProcessThatCannotBeLookedIntoIsNeitherFoundNorEnded)
{
    for (const wchar_t* access : {L"none", L"terminate"}) {
        SCOPED_TRACE(narrow(access));
        TempFolder root{L"pg"};
        ASSERT_TRUE(copyFileTo(binPath(L"guarded_process.exe"), root / L"Quelo.exe"));
        Process p;
        ASSERT_TRUE(startProcess(root / L"Quelo.exe", std::wstring(access) + L" " + quoted(root / L"guarded"), p));
        EndOnExit ender{p};
        ASSERT_TRUE(waitFor([&] { return exists(root / L"guarded"); })) << "exit " << p.wait(0);
        const quelo::ScopedHandle probe(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, p.pid));
        EXPECT_EQ(probe.get(), nullptr) << "the process must refuse to be looked into";
        EXPECT_EQ(FindProcessByPath(kProductProgram, root.path()), 0u);
        CloseProcessesByPath(kProductProgram, root.path(), kProductWindowClass, kProductQuitMessage);
        EXPECT_EQ(p.wait(0), static_cast<DWORD>(STILL_ACTIVE));
    }
}

TEST(FindWindowOfProcess, MatchesTheProcessAndTheExactClass)
{
    TempFolder root{L"fw"};
    RunningProduct product(root.path());
    ASSERT_TRUE(product.started());
    EXPECT_EQ(FindWindowOfProcess(product.pid(), kProductWindowClass), product.window());
    EXPECT_EQ(FindWindowOfProcess(product.pid(), L"vornel speak main frame | 4d1bb563-e5fc-4771-ad17-6442a4147044"),
              nullptr);
    EXPECT_EQ(FindWindowOfProcess(product.pid(), L"VORNEL SPEAK MAIN FRAME"), nullptr);
    EXPECT_EQ(FindWindowOfProcess(GetCurrentProcessId(), kProductWindowClass), nullptr);
}

LRESULT CALLBACK plainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Only one test shows full-screen windows, so that parallel tests never see one.
TEST(IsFullScreenAppRunning, TrueOnlyForAFullScreenWindowOfAnotherProcess)
{
    EXPECT_FALSE(IsFullScreenAppRunning()) << "the desktop alone counts as full screen";

    // A full-screen window of this very process is not a game the updater must respect.
    WNDCLASSW wc{};
    wc.lpfnWndProc = plainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QueloOwnFullScreen";
    // Registered once per process: a repeated run meets the class from the first one.
    ASSERT_TRUE(RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS);
    HWND own = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"own", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(own, nullptr);
    ShowWindow(own, SW_SHOW);
    UpdateWindow(own);
    EXPECT_FALSE(IsFullScreenAppRunning());
    DestroyWindow(own);
    // A repeated run registers the class again.
    UnregisterClassW(wc.lpszClassName, wc.hInstance);

    TempFolder dir{L"fs"};
    Process game;
    ASSERT_TRUE(startProcess(binPath(L"fullscreen_window.exe"), test::quoted(dir / L"status.txt"), game));
    EndOnExit ender{game};
    ASSERT_TRUE(waitFor([&] { return !readFileOrEmpty(dir / L"status.txt").empty(); }, 20000));
    EXPECT_TRUE(waitFor([] { return IsFullScreenAppRunning(); }, 5000));

    game.terminate();
    EXPECT_TRUE(waitFor([] { return !IsFullScreenAppRunning(); }, 5000));
}

} // namespace
