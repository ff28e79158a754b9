/*
 * Builds the progress window and turns the cleaner's messages into what it shows. The constructor
 * lays out the items and starts a timer that moves the bar on between reports. onWindowEvent()
 * receives progress, end and query messages and hands them to progress(), finish() and
 * queryState(). Until finish() sets finished_, the window's own buttons and the system's close
 * requests are held back; afterwards both lead to close(). The refresh and message counters are
 * shared by all windows of this class in the process.
 */
#include "QueloMainWindow.h"
#include "SkinQuery.h"
#include "UninstallImages.h"
#include "WindowParts.h"
#include "uninstaller/UninstallLog.h"
#include "uninstaller/UninstallMessages.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/layout/LuAnchors.h"
#include "uitoolkit/layout/LuPositioner.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/widgets/LuFont.h"
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"
#include "uitoolkit/widgets/LuProgressBar.h"
#include "uitoolkit/widgets/LuScrollArea.h"
#include <commctrl.h>
#include <algorithm>
#include <atomic>

namespace quelo {

LU_IMPLEMENT_CLASS(QueloMainWindow, LuFrameWindow, luTag('Q', 'M', 'n', 'W'))

namespace {

// Every message counts; the list is refreshed on every second one.
int g_counter = 0;
// Only ever goes up; messagesReceived() and the message query both read it.
std::atomic<int> g_received{0};

// Labels start out white; a caller that needs another colour sets it afterwards, as the
// constructor does for result_.
LuGraphicsSimpleTextItem* makeLabel(const wchar_t* text, LuGraphicsItem* parent, bool bold, int size)
{
    auto* t = new LuGraphicsSimpleTextItem(LuString(text), parent);
    t->setBold(bold);
    t->setColour(0xFFFFFFFFu);
    t->setFontSize(size);
    return t;
}

} // namespace

QueloMainWindow::QueloMainWindow()
{
    // Comes first because the items below fetch their images by name.
    registerUninstallImages();
    LuFont::setDefaultPixelSize(12);
    setIcon(101);
    setCaption(LuString(L"Quelo5 卸载"));
    setShadowWidth(0);
    setGeometry(0, 0, kWidth, kHeight);
    setBackgroundColour(0x00000000u);
    setDragArea(IsDragArea);
    setResizeBorder(false);

    auto* background = new LuGraphicsPixmapItem(this);
    background->setImage(uninstallImage(L"uninstall_bk.png"));
    background->anchors()->setFill(this);

    auto* titleBar = new LuGraphicsMarginsPixmapItem(background);
    titleBar->setBorders(2, 0, 2, 0);
    titleBar->setHeight(50);
    titleBar->anchors()->setTop(background, LuAnchors::Top);
    titleBar->anchors()->setLeft(background, LuAnchors::Left);
    titleBar->anchors()->setRight(background, LuAnchors::Right);
    auto* logo = new LuGraphicsPixmapItem(titleBar);
    logo->setImage(uninstallImage(L"Quelo.png"));
    logo->anchors()->setLeft(titleBar, LuAnchors::Left);
    logo->anchors()->setLeftMargin(18);
    logo->anchors()->setTop(titleBar, LuAnchors::Top);
    logo->anchors()->setTopMargin(8);
    auto* caption = new LuGraphicsPixmapItem(titleBar);
    caption->setImage(uninstallImage(L"Quelo5.png"));
    caption->anchors()->setLeft(logo, LuAnchors::Right);
    caption->anchors()->setLeftMargin(2);
    caption->anchors()->setTop(titleBar, LuAnchors::Top);
    caption->anchors()->setTopMargin(14);

    close_ = makeImageButton(background, L"normal_close.png", L"hover_close.png", L"press_close.png");
    // Disabled until finish(). onClose() checks finished_ as well, so the button state is not the
    // only guard.
    setButtonEnabled(close_, false);
    close_->anchors()->setTop(background, LuAnchors::Top);
    close_->anchors()->setTopMargin(2);
    close_->anchors()->setRight(background, LuAnchors::Right);
    close_->signals()->connect<LuMouseClickedEvent>(this, &QueloMainWindow::onClose);
    auto* minimize = makeImageButton(background, L"min_normal.png", L"min_hover.png", L"min_press.png");
    minimize->anchors()->setRight(close_, LuAnchors::Left);
    // A negative margin moves the button to the right, over the close button's edge: close starts
    // at 480 - 28 = 452, so this one ends at 454.
    minimize->anchors()->setRightMargin(-2);
    minimize->anchors()->setTop(background, LuAnchors::Top);
    minimize->anchors()->setTopMargin(2);
    minimize->signals()->connect<LuMouseClickedEvent>(this, &QueloMainWindow::onMinimize);

    auto* body = new LuGraphicsPixmapItem(background);
    body->setImage(uninstallImage(L"uninstall_bk.png"));
    // The body starts below the 50 pixel title bar and takes the remaining 310.
    body->anchors()->setTop(titleBar, LuAnchors::Bottom);
    body->anchors()->setLeft(background, LuAnchors::Left);
    body->anchors()->setRight(background, LuAnchors::Right);
    body->anchors()->setBottom(background, LuAnchors::Bottom);

    bar_ = new LuProgressBar(body);
    bar_->setInnerMargins(0, 0, 0, 0);
    bar_->setStateImage(0, LuImage::load(uninstallImage(L"progressbar_bk.png")));
    bar_->setFillImage(uninstallImage(L"progressbar.png"));
    bar_->setHeight(24);
    bar_->anchors()->setTop(body, LuAnchors::Top);
    bar_->anchors()->setLeft(body, LuAnchors::Left);
    bar_->anchors()->setRight(body, LuAnchors::Right);
    bar_->setDragArea(IsDragArea);
    // The step in progress is the bold one; finish() moves the bold face to step2_.
    step1_ = makeLabel(L"正在卸载", bar_, true, 12);
    step1_->anchors()->setLeft(bar_, LuAnchors::Left);
    step1_->anchors()->setLeftMargin(18);
    step1_->anchors()->setVerticalCenter(bar_, LuAnchors::VCenter);
    step1_->anchors()->setVerticalCenterOffset(2);
    auto* arrow = new LuGraphicsPixmapItem(bar_);
    arrow->setImage(uninstallImage(L"arrow.png"));
    arrow->anchors()->setLeft(step1_, LuAnchors::Right);
    arrow->anchors()->setLeftMargin(5);
    arrow->anchors()->setVerticalCenter(bar_, LuAnchors::VCenter);
    step2_ = makeLabel(L"完成", bar_, false, 12);
    step2_->anchors()->setLeft(arrow, LuAnchors::Right);
    step2_->anchors()->setLeftMargin(5);
    step2_->anchors()->setVerticalCenter(step1_, LuAnchors::VCenter);
    // The steps stay above the bar's fill.
    for (LuGraphicsItem* i : {static_cast<LuGraphicsItem*>(step1_), static_cast<LuGraphicsItem*>(arrow),
                              static_cast<LuGraphicsItem*>(step2_)})
        i->setZValue(2);

    ok_ = makeTextButton(body, L"确定");
    ok_->setStateImage(3, LuImage::load(uninstallImage(L"button_foucs.png")));
    ok_->setStateImage(4, LuImage::load(uninstallImage(L"button_disable.png")));
    setButtonEnabled(ok_, false);
    ok_->anchors()->setRight(body, LuAnchors::Right);
    ok_->anchors()->setRightMargin(10);
    ok_->anchors()->setBottom(body, LuAnchors::Bottom);
    ok_->anchors()->setBottomMargin(5);
    // OK and close share one handler, so both follow the same rule about the end.
    ok_->signals()->connect<LuMouseClickedEvent>(this, &QueloMainWindow::onClose);

    result_ = makeLabel(L"正在卸载", body, true, 14);
    result_->setColour(0xFF000000u);
    // Shares the area below the bar with the list. finish() sets the real text, hides the list and
    // shows this label.
    result_->setVisible(false);
    result_->anchors()->setTop(bar_, LuAnchors::Bottom);
    result_->anchors()->setTopMargin(20);
    result_->anchors()->setLeft(body, LuAnchors::Left);
    result_->anchors()->setLeftMargin(42);

    auto* frame = new LuGraphicsMarginsPixmapItem(body);
    // The frame runs from 50 + 24 + 12 = 86 down to 360 - 48 = 312, which keeps the list clear of
    // the OK button, whose top is at 360 - 5 - 32 = 323.
    frame->anchors()->setTop(bar_, LuAnchors::Bottom);
    frame->anchors()->setTopMargin(12);
    frame->anchors()->setBottom(body, LuAnchors::Bottom);
    frame->anchors()->setBottomMargin(48);
    frame->anchors()->setLeft(body, LuAnchors::Left);
    frame->anchors()->setRight(body, LuAnchors::Right);
    list_ = new LuScrollArea(frame);
    list_->anchors()->setFill(frame);
    list_->anchors()->setLeftMargin(32);
    list_->background()->setVisible(false);
    column_ = new LuColumnPositioner();
    list_->setContentItem(column_);

    // The event handlers are connected once all the items they use exist.
    signals()->connect<LuWindowEvent>(this, &QueloMainWindow::onWindowEvent);
    signals()->connect<LuResizeEvent>(this, &QueloMainWindow::onResize);
    timer_.connectTimeout(this, &QueloMainWindow::tick);
    // The timer runs from construction, not from show(). Without any report the bar is full after
    // 100 ticks, about 30 seconds.
    timer_.start(300);
}

QueloMainWindow::~QueloMainWindow()
{
    // The tick handler uses this object and its bar, so the timer is stopped before anything is
    // torn down.
    timer_.stop();
    // The subclass holds a plain pointer to this object. If the native window still exists, it
    // must not call closeGuard() with that pointer any more.
    if (HWND h = hwnd()) ::RemoveWindowSubclass(h, &QueloMainWindow::closeGuard, 1);
}

bool QueloMainWindow::show(int showCommand)
{
    // The base call comes first because the subclass needs an existing handle. Showing the window
    // again is harmless: the same procedure and id only update the stored pointer.
    if (!LuFrameWindow::show(showCommand)) return false;
    if (HWND h = hwnd()) ::SetWindowSubclass(h, &QueloMainWindow::closeGuard, 1, reinterpret_cast<DWORD_PTR>(this));
    return true;
}

// Sees the window's messages before the toolkit does. The low four bits of a WM_SYSCOMMAND wParam
// are used by the system, so they are masked off before the comparison: 0xF063 also counts as
// SC_CLOSE, 0xF060.
LRESULT CALLBACK QueloMainWindow::closeGuard(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self)
{
    auto* window = reinterpret_cast<QueloMainWindow*>(self);
    // Alt+F4 and the system menu arrive as SC_CLOSE, then WM_CLOSE; both wait for the end, and
    // then close the window as its own buttons do.
    if (!window->finished_ && msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_CLOSE) return 0;
    // WM_CLOSE is never passed on, so the default handling cannot destroy the window. After
    // close() the object is not touched again here.
    if (msg == WM_CLOSE) {
        if (window->finished_) window->close();
        return 0;
    }
    // The last message of a native window: the subclass is taken off while the handle is still
    // valid, and the message then goes on as usual.
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(hwnd, &QueloMainWindow::closeGuard, 1);
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

// Counts calls of progress(), whether they come from a message or directly.
int QueloMainWindow::messagesReceived()
{
    return g_received.load();
}

// This and the getters below ask the items themselves, so there is no second copy of the state to
// keep in step.
double QueloMainWindow::barValue() const
{
    return bar_->value();
}
bool QueloMainWindow::resultShown() const
{
    return result_->isVisible();
}
std::wstring QueloMainWindow::resultText() const
{
    return result_->text().toStdWString();
}
bool QueloMainWindow::okEnabled() const
{
    return ok_->isEnabled();
}
bool QueloMainWindow::closeEnabled() const
{
    return close_->isEnabled();
}
RECT QueloMainWindow::okRect() const
{
    return itemRect(ok_);
}
RECT QueloMainWindow::closeRect() const
{
    return itemRect(close_);
}

// Returns copies of the texts in display order. Once the list is full, the last entry is the one
// that changes.
std::vector<std::wstring> QueloMainWindow::lines() const
{
    std::vector<std::wstring> out;
    for (auto* l : lines_) out.push_back(l->text().toStdWString());
    return out;
}

void QueloMainWindow::tick()
{
    // Adds to the current value, so the creep goes on from the latest report: after 0.55 comes
    // 0.56. There is no check against the maximum here; the bar stops at 1.
    bar_->setValue(bar_->value() + 0.01);
}

void QueloMainWindow::refreshList()
{
    // Nothing reported yet, for example when the end message comes first: no blank line is added.
    if (current_.isEmpty()) return;
    LuGraphicsSimpleTextItem* item;
    // At 200 lines the last item is reused, so the first 199 stay and the list stops growing.
    if (static_cast<int>(lines_.size()) >= kMaxLines) {
        item = lines_.back();
    } else {
        item = new LuGraphicsSimpleTextItem(column_);
        item->setColour(0xFF666666u);
        lines_.push_back(item);
    }
    // Long paths wrap within the list's width.
    item->setLayoutWidth(list_->width() - 10);
    // The list is 480 - 32 = 448 wide, so a path wraps at 438.
    item->setText(current_);
}

void QueloMainWindow::progress(const std::wstring& path, double fraction)
{
    ++g_received;
    // Kept even when the list is not refreshed now, so that finish() can still show the last file.
    current_ = LuString(path);
    // From 0, the first call only counts and the second refreshes and resets. Because the counter
    // is shared, a new window may start halfway and refresh on its first message.
    if (++g_counter > 1) {
        g_counter = 0;
        refreshList();
    }
    // The timer may have run ahead of the real share. With the bar at 0.30, a report of 0.10
    // changes nothing and one of 0.55 moves it on.
    bar_->setValue(std::max(fraction, bar_->value()));
}

// Switches the window to its final state. Outcomes other than Removed and Remaining get the text
// for a refused folder.
void QueloMainWindow::finish(CleanOutcome outcome)
{
    UninstallWriteLog(L"Clean finish, stop timer.");
    // From here on the bar is set by hand and must not be moved by ticks.
    timer_.stop();
    // This flag is what onClose() and closeGuard() wait for.
    finished_ = true;
    // The last path may have been skipped by the every-second rule, so it is put into the list
    // now.
    refreshList();
    step1_->setBold(false);
    step1_->setColour(0xFFFFFFFFu);
    step1_->setFontSize(12);
    step2_->setBold(true);
    step2_->setColour(0xFFFFFFFFu);
    step2_->setFontSize(12);
    list_->setVisible(false);
    // Only a removed folder is a completed uninstall; what is left waits for a restart.
    if (outcome == CleanOutcome::Removed)
        result_->setText(LuString(L"卸载已完成！"));
    else if (outcome == CleanOutcome::Remaining)
        result_->setText(LuString(L"卸载已完成，部分文件将在重新启动后删除。"));
    else
        result_->setText(LuString(L"卸载未完成：此文件夹不是Quelo的安装文件夹。"));
    result_->setVisible(true);
    // The bar is filled for each outcome, also for a refused folder; only the text tells them
    // apart.
    bar_->setValue(bar_->maximum());
    setButtonEnabled(ok_, true);
    setButtonEnabled(close_, true);
}

void QueloMainWindow::onClose(LuMouseClickedEvent*)
{
    if (finished_) close();
}

void QueloMainWindow::onMinimize(LuMouseClickedEvent*)
{
    minimize();
}

void QueloMainWindow::onResize(LuResizeEvent*)
{
    const RECT r = geometryRect();
    // Puts the fixed size back but keeps the position. The call may cause another resize event;
    // that one finds the right size and does nothing, which ends the chain.
    if (r.right - r.left != kWidth || r.bottom - r.top != kHeight) setGeometry(r.left, r.top, kWidth, kHeight);
}

LRESULT QueloMainWindow::queryState(WPARAM what) const
{
    switch (what) {
    case kQueryBarPermille:
        // The 0.5 rounds to the nearest whole number. Repeated steps of 0.01 can leave the bar a
        // hair under 0.3, and plain truncation would then give 299 instead of 300.
        return static_cast<LRESULT>(barValue() * 1000.0 + 0.5);
    case kQueryListLines:
        return static_cast<LRESULT>(lines_.size());
    case kQueryOkEnabled:
        return okEnabled() ? 1 : 0;
    case kQueryCloseEnabled:
        return closeEnabled() ? 1 : 0;
    case kQueryFinished:
        return finished_ ? 1 : 0;
    case kQueryResultShown:
        return resultShown() ? 1 : 0;
    case kQueryMessages:
        return g_received.load();
    case kQueryListShown:
        return list_->isVisible() ? 1 : 0;
    default:
        // -1 marks an unknown query, as 0 is a valid answer to the others.
        return -1;
    }
}

void QueloMainWindow::onWindowEvent(LuWindowEvent* e)
{
    if (e->message == kMsgProgress) {
        // The payload is ours to free, whatever state the window is in.
        auto* path = reinterpret_cast<std::wstring*>(e->wParam);
        auto* fraction = reinterpret_cast<double*>(e->lParam);
        // A null path counts as empty and a null fraction as 0.0, which cannot move the bar back.
        progress(path ? *path : std::wstring(), fraction ? *fraction : 0.0);
        // Freed only after progress() has returned, since it works on a reference to this string.
        // The sender must allocate both with new and not use them after posting.
        delete path;
        delete fraction;
    } else if (e->message == kMsgCleanFinished) {
        // The outcome travels as a plain number in wParam, so a message with 0 reports a removed
        // folder.
        finish(static_cast<CleanOutcome>(e->wParam));
    } else if (e->message == kMsgQueryState) {
        e->result = queryState(e->wParam);
    } else {
        // Other messages are left unaccepted for the toolkit's own handling.
        return;
    }
    e->accept();
}

} // namespace quelo
