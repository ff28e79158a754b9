#include "QueloMainWindow.h"
#include "SkinQuery.h"
#include "uninstaller/UninstallLog.h"
#include "uninstaller/UninstallMessages.h"
#include <algorithm>
#include <atomic>
#include <objidl.h>
#include <gdiplus.h>

namespace quelo {
namespace {

// Every message counts; the list is refreshed on every second one.
int g_counter = 0;
std::atomic<int> g_received{0};

const int kTitleHeight = 50;
const int kBarHeight = 24;
const SkinColor kWhite{255, 255, 255, 255};
const SkinColor kFileColour{102, 102, 102, 255};

// The scroll area: 32 pixels in from the left, from 12 below the bar to 48 above the bottom.
const int kListLeft = 32;
const int kListTop = kTitleHeight + kBarHeight + 12;
const int kListBottom = QueloMainWindow::kHeight - 48;
const int kListWidth = QueloMainWindow::kWidth - kListLeft;

} // namespace

QueloMainWindow::QueloMainWindow() : SkinWindow(L"QueloMainWindow", kWidth, kHeight)
{
    const SIZE closeSize = imageSize(L"normal_close.png");
    close_ = addButton(kWidth - closeSize.cx, 2, L"normal_close.png", L"hover_close.png", L"press_close.png",
                       [this] { close(); });
    button(close_).enabled = false;
    const SIZE minSize = imageSize(L"min_normal.png");
    minimize_ = addButton(kWidth - closeSize.cx + 2 - minSize.cx, 2, L"min_normal.png", L"min_hover.png", L"min_press.png",
                          [this] { minimize(); });
    const SIZE buttonSize = imageSize(L"button_normal.png");
    ok_ = addButton(kWidth - 10 - buttonSize.cx, kHeight - 5 - buttonSize.cy, L"button_normal.png", L"button_hover.png",
                    L"button_click.png", [this] { close(); }, L"确定");
    button(ok_).disabled = L"button_disable.png";
    button(ok_).focus = L"button_foucs.png";
    button(ok_).enabled = false;
    startTimer(300);
}

int QueloMainWindow::messagesReceived() { return g_received.load(); }

void QueloMainWindow::setValue(double v)
{
    value_ = std::min(1.0, std::max(0.0, v));
    invalidate();
}

void QueloMainWindow::tick() { setValue(value_ + 0.01); }

void QueloMainWindow::refreshList()
{
    if (current_.empty()) return;
    if (static_cast<int>(lines_.size()) >= kMaxLines)
        lines_.back() = current_;
    else
        lines_.push_back(current_);
    invalidate();
}

void QueloMainWindow::progress(const std::wstring& path, double fraction)
{
    ++g_received;
    current_ = path;
    if (++g_counter > 1) {
        g_counter = 0;
        refreshList();
    }
    setValue(std::max(fraction, value_));
}

void QueloMainWindow::finish(CleanOutcome outcome)
{
    UninstallWriteLog(L"Clean finish, stop timer.");
    stopTimer();
    refreshList();
    finished_ = true;
    listShown_ = false;
    // Only a removed folder is a completed uninstall; what is left waits for a restart.
    if (outcome == CleanOutcome::Removed)
        result_ = L"卸载已完成！";
    else if (outcome == CleanOutcome::Remaining)
        result_ = L"卸载已完成，部分文件将在重新启动后删除。";
    else
        result_ = L"卸载未完成：此文件夹不是Quelo的安装文件夹。";
    resultShown_ = true;
    setValue(1.0);
    button(ok_).enabled = true;
    button(close_).enabled = true;
    invalidate();
}

bool QueloMainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kMsgProgress) {
        // The payload is ours to free, whatever state the window is in.
        auto* path = reinterpret_cast<std::wstring*>(wParam);
        auto* fraction = reinterpret_cast<double*>(lParam);
        progress(path ? *path : std::wstring(), fraction ? *fraction : 0.0);
        delete path;
        delete fraction;
        return true;
    }
    if (message == kMsgCleanFinished) {
        finish(static_cast<CleanOutcome>(wParam));
        return true;
    }
    return false;
}

LRESULT QueloMainWindow::queryState(WPARAM what) const
{
    switch (what) {
    case kQueryBarPermille: return static_cast<LRESULT>(value_ * 1000.0 + 0.5);
    case kQueryListLines: return static_cast<LRESULT>(lines_.size());
    case kQueryOkEnabled: return okEnabled() ? 1 : 0;
    case kQueryCloseEnabled: return closeEnabled() ? 1 : 0;
    case kQueryFinished: return finished_ ? 1 : 0;
    case kQueryResultShown: return resultShown_ ? 1 : 0;
    case kQueryMessages: return g_received.load();
    case kQueryListShown: return listShown_ ? 1 : 0;
    default: return -1;
    }
}

void QueloMainWindow::paint(Gdiplus::Graphics& g)
{
    drawImageScaled(g, L"uninstall_bk.png", RECT{0, 0, kWidth, kHeight});
    // Title bar: logo and caption image.
    const SIZE logo = imageSize(L"Quelo.png");
    drawImage(g, L"Quelo.png", 18, 8);
    drawImage(g, L"Quelo5.png", 18 + logo.cx + 2, 14);
    // Body.
    drawImageScaled(g, L"uninstall_bk.png", RECT{0, kTitleHeight, kWidth, kHeight});
    // Progress bar: background frame, then the fill in proportion to the value.
    const RECT bar{0, kTitleHeight, kWidth, kTitleHeight + kBarHeight};
    drawNinePatch(g, L"progressbar_bk.png", bar, 3, 3, 3, 3);
    const int fillWidth = static_cast<int>(value_ * kWidth + 0.5);
    if (fillWidth > 0) drawNinePatch(g, L"progressbar.png", RECT{0, bar.top, fillWidth, bar.bottom}, 1, 0, 10, 0);
    // Steps: "正在卸载" > "完成"; the current one is bold.
    const int barCentre = (bar.top + bar.bottom) / 2;
    const SIZE step1 = measureText(L"正在卸载", 12, !finished_);
    drawTextCentredY(g, L"正在卸载", 18, barCentre + 2, 12, !finished_, kWhite);
    const SIZE arrow = imageSize(L"arrow.png");
    const int arrowX = 18 + step1.cx + 5;
    drawImage(g, L"arrow.png", arrowX, barCentre - arrow.cy / 2);
    drawTextCentredY(g, L"完成", arrowX + arrow.cx + 5, barCentre + 2, 12, finished_, kWhite);

    if (resultShown_) drawText(g, result_, 42, bar.bottom + 20, 14, true, SkinColor{0, 0, 0, 255}, kWidth - 84);
    if (listShown_) {
        Gdiplus::Region clip(Gdiplus::Rect(kListLeft, kListTop, kListWidth, kListBottom - kListTop));
        g.SetClip(&clip);
        int y = kListTop;
        for (const auto& line : lines_) {
            const SIZE s = measureText(line, 12, false, kListWidth - 10);
            drawText(g, line, kListLeft, y, 12, false, kFileColour, kListWidth - 10);
            y += s.cy;
            if (y >= kListBottom) break;
        }
        g.ResetClip();
    }
}

} // namespace quelo
