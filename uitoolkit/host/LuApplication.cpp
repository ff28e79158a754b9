#include "uitoolkit/host/LuApplication.h"

#include <ole2.h>

#include "uitoolkit/scene/LuGdiplus.h"
#include "uitoolkit/resources/LuImage.h"
#include "uitoolkit/resources/LuResourceLib.h"

namespace {

LuApplication* g_app = nullptr;

// Messages after which idle work has nothing new to do.
bool keepsIdle(UINT msg)
{
    return msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE || msg == WM_PAINT || msg == 0x0118; // WM_SYSTIMER
}

std::wstring moduleFolder()
{
    wchar_t buf[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    // A result as large as the buffer means the path was cut off, so it is treated as empty and
    // the folder comes out empty too.
    std::wstring path(buf, n < std::size(buf) ? n : 0);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

LuApplication::LuApplication()
{
    g_app = this;
    programFolder_ = moduleFolder();
    ole_.reset(SUCCEEDED(::OleInitialize(nullptr)));
    gdiplus_ = std::make_unique<LuGdiplusSession>();
    luRegisterDefaultTheme();
}

LuApplication::~LuApplication()
{
    // Destroying a window removes it from the map: work on a copy.
    const auto windows = windows_;
    for (const auto& w : windows) {
        if (::IsWindow(w.first)) ::DestroyWindow(w.first);
    }
    windows_.clear();
    // Leftover quit messages of those windows must not end a later loop.
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    LuImage::clearCache();
    gdiplus_.reset();
    ole_.reset();
    if (g_app == this) g_app = nullptr;
}

LuApplication* LuApplication::instance()
{
    return g_app;
}

const wchar_t* LuApplication::windowClassName()
{
    return L"LuFrameWindowClass";
}

void LuApplication::addIdleHandler(std::function<void()> fn)
{
    idle_.push_back(std::move(fn));
}

void LuApplication::addMessageFilter(std::function<bool(MSG&)> fn)
{
    filters_.push_back(std::move(fn));
}

void LuApplication::windowAdded(HWND hwnd, LuWindow* window)
{
    windows_[hwnd] = window;
}

void LuApplication::windowRemoved(HWND hwnd)
{
    // The erase count matters: removing an unknown handle, or the same one twice, posts no second
    // quit message.
    if (windows_.erase(hwnd) != 0 && windows_.empty()) ::PostQuitMessage(0);
}

LuWindow* LuApplication::window(HWND hwnd) const
{
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
}

void LuApplication::quit()
{
    ::PostQuitMessage(0);
}

int LuApplication::exec()
{
    // Without a window nothing would be removed from the map to post the quit message, so the loop
    // could wait forever.
    if (windows_.empty()) return 0;
    running_ = true;
    bool idleDue = true;
    int code = 0;
    for (;;) {
        MSG msg;
        // The peek leaves the message in the queue and just tests for emptiness. After the
        // handlers have run, GetMessageW blocks until something arrives.
        if (idleDue && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // Handlers and filters are iterated as copies, so one that registers another while
            // running cannot invalidate the iteration; the newcomer joins on the next round.
            const auto handlers = idle_;
            for (const auto& h : handlers) h();
            idleDue = false;
        }
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            code = got == 0 ? static_cast<int>(msg.wParam) : -1;
            break;
        }
        bool consumed = false;
        const auto filters = filters_;
        for (auto it = filters.rbegin(); it != filters.rend() && !consumed; ++it) consumed = (*it)(msg);
        if (!consumed) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (!keepsIdle(msg.message)) idleDue = true;
    }
    running_ = false;
    return code;
}
