// Drives the updater's dialogs from a test as the workers and a user would: the dialog runs on
// a thread of its own (the controller's thread), the test posts the workers' notifications
// through UpdateUI and presses buttons and keys with posted messages, and reads the controls.
#pragma once
#include "testsupport/TestSupport.h"
#include "updater/dialogs/ColorStatic.h"
#include "updater/dialogs/DialogResources.h"
#include "updater/base/CoreOperations.h"
#include "updater/dialogs/UpdateUI.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelo::test {

// The core's control operations, recorded in order.
class FakeCore : public CoreOperations {
public:
    bool StartDownload() override { return add("start"), true; }
    void CancelCheck() override { add("cancel check"); }
    void StopInstall() override { add("stop install"); }
    void CancelDownload() override { add("cancel"); }
    void PauseDownload() override { add("pause"); }
    void ResumeDownload() override { add("resume"); }
    void UserChoiceReport(int kind) override { add("report " + std::to_string(kind)); }
    unsigned int updateState() const override { return state; }

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    unsigned int state = 0;

private:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(call);
    }
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

inline HINSTANCE testModule()
{
    return ::GetModuleHandleW(nullptr);
}

inline std::wstring resourceText(int id)
{
    return loadText(testModule(), id);
}

// Runs `show` on a thread of its own; its result is available when it ends.
class DialogRun {
public:
    explicit DialogRun(std::function<int()> show)
    {
        std::promise<DWORD> started;
        auto id = started.get_future();
        thread_ = std::thread([this, show, p = std::move(started)]() mutable {
            p.set_value(::GetCurrentThreadId());
            result_.set_value(show());
        });
        threadId_ = id.get();
        future_ = result_.get_future();
    }
    ~DialogRun()
    {
        if (thread_.joinable()) {
            // A dialog still open fails the test; end it so the thread can be joined.
            if (future_.valid() && future_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
                ADD_FAILURE() << "a dialog was still open at the end of the test";
                endWindows();
            }
            thread_.join();
        }
    }
    DWORD threadId() const { return threadId_; }

    // The first visible top-level window of the dialog thread with this caption (any caption
    // when empty), within the time.
    HWND window(const std::wstring& caption = L"", DWORD timeoutMs = 10000) const
    {
        HWND found = nullptr;
        waitFor([&] { return (found = find(caption, nullptr)) != nullptr; }, timeoutMs);
        return found;
    }
    // A window of the dialog thread owned by `owner` (a message box).
    HWND ownedWindow(HWND owner, DWORD timeoutMs = 10000) const
    {
        HWND found = nullptr;
        waitFor([&] { return (found = find(L"", owner)) != nullptr; }, timeoutMs);
        return found;
    }
    bool ended(DWORD timeoutMs)
    {
        return future_.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }
    int result(DWORD timeoutMs = 15000)
    {
        if (!ended(timeoutMs)) {
            ADD_FAILURE() << "the dialog did not end";
            return -999;
        }
        thread_.join();
        return future_.get();
    }

private:
    struct Search {
        std::wstring caption;
        HWND owner;
        HWND found;
    };
    static BOOL CALLBACK match(HWND hwnd, LPARAM param)
    {
        auto* s = reinterpret_cast<Search*>(param);
        if (!::IsWindowVisible(hwnd)) return TRUE;
        if (s->owner && ::GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
        if (!s->caption.empty()) {
            wchar_t text[256] = {};
            ::GetWindowTextW(hwnd, text, 256);
            if (s->caption != text) return TRUE;
        }
        s->found = hwnd;
        return FALSE;
    }
    static BOOL CALLBACK close(HWND hwnd, LPARAM)
    {
        ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
        ::PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    HWND find(const std::wstring& caption, HWND owner) const
    {
        Search s{caption, owner, nullptr};
        ::EnumThreadWindows(threadId_, match, reinterpret_cast<LPARAM>(&s));
        return s.found;
    }
    void endWindows()
    {
        for (int i = 0; i < 50 && future_.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
            ::EnumThreadWindows(threadId_, close, 0);
    }

    std::thread thread_;
    DWORD threadId_ = 0;
    std::promise<int> result_;
    std::future<int> future_;
};

// --- Reading and pressing -------------------------------------------------------------------

inline std::wstring itemText(HWND dialog, int id)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(::GetDlgItem(dialog, id), text, 1024);
    return text;
}
inline bool itemVisible(HWND dialog, int id)
{
    return (::GetWindowLongPtrW(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}
inline bool itemEnabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}
inline COLORREF itemColor(HWND dialog, int id)
{
    return static_cast<COLORREF>(::SendMessageW(::GetDlgItem(dialog, id), ColorStatic::kGetColor, 0, 0));
}
inline int progressPos(HWND dialog)
{
    return static_cast<int>(::SendDlgItemMessageW(dialog, IDC_QUELO_PROGRESS, PBM_GETPOS, 0, 0));
}
inline int progressMax(HWND dialog)
{
    return static_cast<int>(::SendDlgItemMessageW(dialog, IDC_QUELO_PROGRESS, PBM_GETRANGE, FALSE, 0));
}
// A click on a button as the user makes it (posted, so that a question it opens does not
// block the test).
inline void click(HWND dialog, int id)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}
inline void pressKey(HWND target, WPARAM key)
{
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}
// A left click inside a control.
inline void clickControl(HWND control)
{
    ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    ::PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}
inline bool waitText(HWND dialog, int id, const std::wstring& text, DWORD timeoutMs = 5000)
{
    return waitFor([&] { return itemText(dialog, id) == text; }, timeoutMs);
}
// Names a window for a failure message: its handle, class, caption and the program owning it,
// so that a check of which window is in front says whose window was there instead.
inline std::string describeWindow(HWND hwnd)
{
    if (!hwnd) return "no window";
    wchar_t cls[128] = {}, caption[128] = {};
    ::GetClassNameW(hwnd, cls, 128);
    ::GetWindowTextW(hwnd, caption, 128);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    std::wstring image = L"?";
    if (const ScopedHandle p{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)}) {
        wchar_t path[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (::QueryFullProcessImageNameW(p.get(), 0, path, &size)) image = path;
    }
    return "window " + std::to_string(reinterpret_cast<UINT_PTR>(hwnd)) + " class \"" + narrow(cls) + "\" caption \"" +
           narrow(caption) + "\" of process " + std::to_string(pid) + " (" + narrow(image) +
           (pid == ::GetCurrentProcessId() ? ", this test program)" : ")");
}
// Gives the dialog time to handle what was posted to it (for checks that nothing happened).
inline void settle(HWND dialog)
{
    ::Sleep(200);
    DWORD_PTR r = 0;
    ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r);
}

// A process standing in for the product, ended by the test.
struct ProductProcess {
    Process process;
    bool start() { return startProcess(binPath(L"dialog_product_standin.exe"), L"120000", process); }
    // A handle the dialog may own.
    HANDLE duplicate() const
    {
        HANDLE copy = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), process.handle.get(), ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE,
                          0);
        return copy;
    }
    ~ProductProcess() { process.terminate(); }
};

} // namespace quelo::test
