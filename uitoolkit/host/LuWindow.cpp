#include "uitoolkit/host/LuWindow.h"

#include <shellapi.h>

#include "uitoolkit/host/LuApplication.h"
#include "uitoolkit/host/LuWindowAdapter.h"

LU_IMPLEMENT_CLASS(LuWindow, LuRttiObject, luTag('L', 'W', 'n', 'd'))

LuWindow::LuWindow(LuGraphicsItem* root) : adapter_(std::make_unique<LuWindowAdapter>()), root_(root)
{}

LuWindow::~LuWindow()
{
    destroy();
}

bool LuWindow::registerClass()
{
    HINSTANCE inst = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    if (::GetClassInfoExW(inst, LuApplication::windowClassName(), &wc)) return true;
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof(wc);
    // Without CS_DBLCLKS the system sends no double-click messages.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &LuWindow::windowProc;
    wc.hInstance = inst;
    wc.hCursor = nullptr; // the toolkit sets cursors itself
    wc.lpszClassName = LuApplication::windowClassName();
    return ::RegisterClassExW(&wc) != 0;
}

bool LuWindow::create(int x, int y, int w, int h, const wchar_t* caption, DWORD style, DWORD exStyle)
{
    if (hwnd_) return true;
    if (!registerClass()) return false;
    HWND hwnd = ::CreateWindowExW(exStyle, LuApplication::windowClassName(), caption ? caption : L"", style, x, y, w, h,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!hwnd) return false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    ::DragAcceptFiles(hwnd, TRUE);
    if (LuApplication* app = LuApplication::instance()) app->windowAdded(hwnd, this);
    return true;
}

void LuWindow::destroy()
{
    // DestroyWindow sends WM_NCDESTROY before it returns, so nativeDestroyed() has normally
    // cleared the handle already.
    if (hwnd_ && ::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

void LuWindow::nativeDestroyed()
{
    HWND h = hwnd_;
    hwnd_ = nullptr;
    adapter_->detach();
    if (LuApplication* app = LuApplication::instance()) app->windowRemoved(h);
}

LRESULT CALLBACK LuWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto* self = reinterpret_cast<LuWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        self = static_cast<LuWindow*>(cs->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // The handle is stored this early because further messages, such as WM_CREATE, arrive
        // before CreateWindowExW returns.
        self->hwnd_ = hwnd;
        self->adapter_->attach(hwnd, (cs->dwExStyle & WS_EX_LAYERED) != 0);
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    // The user data is cleared first, so a message after this one gets the default processing and
    // never touches the object.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->nativeDestroyed();
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    bool handled = false;
    const LRESULT r = self->adapter_->handleMessage(msg, wp, lp, handled);
    return handled ? r : ::DefWindowProcW(hwnd, msg, wp, lp);
}
