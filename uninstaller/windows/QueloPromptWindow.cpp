#include "QueloPromptWindow.h"
#include "uninstaller/UninstallMessages.h"
#include "uninstaller/UninstallObserver.h"
#include "SkinQuery.h"
#include <objidl.h>
#include <gdiplus.h>

namespace quelo {
namespace {

const wchar_t kConfirmText[] = L"确定卸载Quelo吗？";
const wchar_t kRunningText[] = L"检测到Quelo正在运行，卸载无法继续！\n\n请关闭Quelo，并单击[重试]。\n或者单击[取消]退出卸载。";
const int kTitleHeight = 34;

} // namespace

QueloPromptWindow::QueloPromptWindow() : SkinWindow(L"QueloPromptWindow", kWidth, kHeight)
{
    // Close at the top right, minimize to its left (overlapping it by 2 pixels).
    const SIZE closeSize = imageSize(L"normal_close.png");
    close_ = addButton(kWidth - closeSize.cx, 2, L"normal_close.png", L"hover_close.png", L"press_close.png",
                       [this] { close(); });
    const SIZE minSize = imageSize(L"min_normal.png");
    minimize_ = addButton(kWidth - closeSize.cx + 2 - minSize.cx, 2, L"min_normal.png", L"min_hover.png", L"min_press.png",
                          [this] { minimize(); });
    // Cancel 10 pixels in from the bottom right corner, OK 5 pixels to its left.
    const SIZE buttonSize = imageSize(L"button_normal.png");
    const int cancelX = kWidth - 10 - buttonSize.cx, buttonY = kHeight - 10 - buttonSize.cy;
    cancel_ = addButton(cancelX, buttonY, L"button_normal.png", L"button_hover.png", L"button_click.png", [this] { close(); },
                        L"取消");
    ok_ = addButton(cancelX - 5 - buttonSize.cx, buttonY, L"button_normal.png", L"button_hover.png", L"button_click.png",
                    [this] { confirm(); }, L"确定");
}

void QueloPromptWindow::confirm()
{
    hide();
    if (callback_) callback_->confirmUninstall();
}

void QueloPromptWindow::setPageState(int state)
{
    page_ = state;
    if (state == 1) {
        button(ok_).text = L"重试";
        // The running page asks for 330 x 200; the window keeps its own size (see WM_SIZE).
        if (hwnd()) ::SetWindowPos(hwnd(), nullptr, 0, 0, kWidth, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    invalidate();
}

bool QueloPromptWindow::onMessage(UINT message, WPARAM, LPARAM)
{
    if (message == kMsgClientRunning) {
        setPageState(1);
        show(SW_SHOWNORMAL);
        return true;
    }
    if (message == kMsgCheckPassed) {
        close();
        return true;
    }
    return false;
}

LRESULT QueloPromptWindow::queryState(WPARAM what) const
{
    switch (what) {
    case kQueryPage: return page_;
    case kQueryOkEnabled: return button(ok_).enabled ? 1 : 0;
    case kQueryCloseEnabled: return button(close_).enabled ? 1 : 0;
    case kQueryOkTextIsRetry: return button(ok_).text == L"重试" ? 1 : 0;
    default: return -1;
    }
}

void QueloPromptWindow::paint(Gdiplus::Graphics& g)
{
    drawNinePatch(g, L"background.png", RECT{0, 0, kWidth, kHeight}, 1, 33, 1, 0);
    // Title bar: the caption image, the title beside it.
    const SIZE caption = imageSize(L"Quelo5.png");
    drawImage(g, L"Quelo5.png", 15, 5);
    drawTextCentredY(g, L"软件卸载", 15 + caption.cx + 5, 5 + caption.cy / 2 + 2, 12, true, SkinColor{255, 255, 255, 255});
    const SIZE icon = imageSize(L"icon.png");
    const int iconY = kTitleHeight + 32;
    if (page_ == 0) {
        drawImage(g, L"icon.png", 43, iconY);
        drawTextCentredY(g, kConfirmText, 43 + icon.cx + 16, iconY + icon.cy / 2, 12, false, SkinColor{0, 0, 0, 255});
    } else {
        drawImage(g, L"icon.png", 33, iconY);
        drawText(g, kRunningText, 33 + icon.cx + 10, kTitleHeight + 30, 12, false, SkinColor{0, 0, 0, 255});
    }
}

} // namespace quelo
