/*
 * Asks the user to confirm the uninstall and reports back when the client is still running. OK
 * hides the window and calls the callback; the answer arrives later as a window message.
 * kMsgClientRunning switches to the second page, where OK reads as Retry, and shows the window
 * again, while kMsgCheckPassed closes it. Cancel and the close button end the prompt without
 * calling the callback. The native window must therefore survive being hidden, because the answers
 * are sent to its handle.
 */
#include "QueloPromptWindow.h"
#include "SkinQuery.h"
#include "UninstallImages.h"
#include "WindowParts.h"
#include "uninstaller/UninstallMessages.h"
#include "uninstaller/UninstallObserver.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/layout/LuAnchors.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/widgets/LuFont.h"
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"

namespace quelo {

LU_IMPLEMENT_CLASS(QueloPromptWindow, LuFrameWindow, luTag('Q', 'P', 'r', 'W'))
namespace {

// The bracketed words are the labels of the two buttons on this page, so a change to a button text
// has to be made here too.
const wchar_t kRunningText[] =
    L"检测到Quelo正在运行，卸载无法继续！\n\n请关闭Quelo，并单击[重试]。\n或者单击[取消]退出卸载。";

// Both pages fill the same holder and lie on top of each other; setPageState() decides which one
// is visible.
LuGraphicsMarginsPixmapItem* makePage(LuGraphicsItem* holder)
{
    auto* page = new LuGraphicsMarginsPixmapItem(holder);
    page->setBorders(0, 1, 1, 0);
    page->anchors()->setFill(holder);
    return page;
}

} // namespace

QueloPromptWindow::QueloPromptWindow()
{
    // Must run before the first image is fetched by name below.
    registerUninstallImages();
    LuFont::setDefaultPixelSize(12);
    setIcon(101);
    setCaption(LuString(L"Quelo5 卸载"));
    setShadowWidth(0);
    setGeometry(0, 0, kWidth, kHeight);
    setDragArea(IsDragArea);
    setResizeBorder(false);

    auto* background = new LuGraphicsMarginsPixmapItem(this);
    background->setImage(uninstallImage(L"background.png"));
    background->setBorders(1, 33, 1, 0);
    background->anchors()->setFill(this);

    // Title bar: the caption image and the title beside it.
    titleBar_ = new LuGraphicsMarginsPixmapItem(this);
    titleBar_->setBorders(0, 0, 0, 0);
    // The pages start below these 34 pixels, which leaves them 190 - 34 = 156.
    titleBar_->setHeight(34);
    titleBar_->anchors()->setTop(this, LuAnchors::Top);
    titleBar_->anchors()->setLeft(this, LuAnchors::Left);
    titleBar_->anchors()->setRight(this, LuAnchors::Right);
    auto* caption = new LuGraphicsPixmapItem(titleBar_);
    caption->setImage(uninstallImage(L"Quelo5.png"));
    caption->anchors()->setLeft(titleBar_, LuAnchors::Left);
    caption->anchors()->setLeftMargin(15);
    caption->anchors()->setTop(titleBar_, LuAnchors::Top);
    caption->anchors()->setTopMargin(5);
    auto* title = new LuGraphicsSimpleTextItem(LuString(L"软件卸载"), titleBar_);
    title->setBold(true);
    title->setColour(0xFFFFFFFFu);
    title->anchors()->setLeft(caption, LuAnchors::Right);
    title->anchors()->setLeftMargin(5);
    title->anchors()->setVerticalCenter(caption, LuAnchors::VCenter);
    title->anchors()->setVerticalCenterOffset(2);

    close_ = makeImageButton(this, L"normal_close.png", L"hover_close.png", L"press_close.png");
    close_->anchors()->setTop(this, LuAnchors::Top);
    close_->anchors()->setTopMargin(2);
    close_->anchors()->setRight(this, LuAnchors::Right);
    // The close button and Cancel share onClose(), and neither confirms anything.
    close_->signals()->connect<LuMouseClickedEvent>(this, &QueloPromptWindow::onClose);
    auto* minimize = makeImageButton(this, L"min_normal.png", L"min_hover.png", L"min_press.png");
    minimize->anchors()->setRight(close_, LuAnchors::Left);
    // The negative margin lets the two buttons overlap slightly: close starts at 330 - 28 = 302
    // and this one ends at 304.
    minimize->anchors()->setRightMargin(-2);
    minimize->anchors()->setTop(this, LuAnchors::Top);
    minimize->anchors()->setTopMargin(2);
    minimize->signals()->connect<LuMouseClickedEvent>(this, &QueloPromptWindow::onMinimize);

    // The two pages.
    pages_ = new LuGraphicsItem(this);
    pages_->anchors()->setTop(titleBar_, LuAnchors::Bottom);
    pages_->anchors()->setLeft(this, LuAnchors::Left);
    pages_->anchors()->setRight(this, LuAnchors::Right);
    pages_->anchors()->setBottom(this, LuAnchors::Bottom);
    page0_ = makePage(pages_);
    auto* icon0 = new LuGraphicsPixmapItem(page0_);
    icon0->setImage(uninstallImage(L"icon.png"));
    icon0->anchors()->setLeft(page0_, LuAnchors::Left);
    // The 64 pixel icon ends at 43 + 64 = 107, so the question starts 16 further on, at 123.
    icon0->anchors()->setLeftMargin(43);
    icon0->anchors()->setTop(page0_, LuAnchors::Top);
    icon0->anchors()->setTopMargin(32);
    auto* confirm = new LuGraphicsSimpleTextItem(LuString(L"确定卸载Quelo吗？"), page0_);
    confirm->anchors()->setLeft(icon0, LuAnchors::Right);
    confirm->anchors()->setLeftMargin(16);
    confirm->anchors()->setVerticalCenter(icon0, LuAnchors::VCenter);

    page1_ = makePage(pages_);
    auto* icon1 = new LuGraphicsMarginsPixmapItem(page1_);
    icon1->setImage(uninstallImage(L"icon.png"));
    icon1->anchors()->setLeft(page1_, LuAnchors::Left);
    // Further left than on the first page, to make room for the longer text, which starts at 33 +
    // 64 + 10 = 107.
    icon1->anchors()->setLeftMargin(33);
    icon1->anchors()->setTop(page1_, LuAnchors::Top);
    icon1->anchors()->setTopMargin(32);
    auto* running = new LuGraphicsSimpleTextItem(LuString(kRunningText), page1_);
    running->anchors()->setTop(page1_, LuAnchors::Top);
    running->anchors()->setTopMargin(30);
    running->anchors()->setLeft(icon1, LuAnchors::Right);
    running->anchors()->setLeftMargin(10);

    cancel_ = makeTextButton(this, L"取消");
    // One margin for all sides, of which the right and bottom anchors make use: the button's left
    // is 330 - 10 - 74 = 246 and its top 190 - 10 - 32 = 148.
    cancel_->anchors()->setMargins(10);
    cancel_->anchors()->setRight(this, LuAnchors::Right);
    cancel_->anchors()->setBottom(this, LuAnchors::Bottom);
    cancel_->signals()->connect<LuMouseClickedEvent>(this, &QueloPromptWindow::onClose);
    ok_ = makeTextButton(this, L"确定");
    // OK hangs on Cancel rather than on the window, so it moves along with it. Its right edge is
    // 246 - 5 = 241.
    ok_->anchors()->setRight(cancel_, LuAnchors::Left);
    ok_->anchors()->setRightMargin(5);
    ok_->anchors()->setVerticalCenter(cancel_, LuAnchors::VCenter);
    ok_->signals()->connect<LuMouseClickedEvent>(this, &QueloPromptWindow::onOk);

    // Needs both pages to exist already. State 0 leaves the size and the OK text as set above.
    setPageState(0);
    signals()->connect<LuWindowEvent>(this, &QueloPromptWindow::onWindowEvent);
    signals()->connect<LuResizeEvent>(this, &QueloPromptWindow::onResize);
}

std::wstring QueloPromptWindow::okText() const
{
    return ok_->text().toStdWString();
}

// Shows page 0 or page 1. The Retry label set for page 1 stays, as state 0 does not put the first
// label back; the window itself only ever goes from 0 to 1.
void QueloPromptWindow::setPageState(int state)
{
    page_ = state;
    if (state == 1) {
        // With the resize handler connected, the height goes back to kHeight.
        setGeometry(0, 0, kWidth, 200);
        ok_->setText(LuString(L"重试"));
    }
    page0_->setVisible(state == 0);
    page1_->setVisible(state == 1);
}

RECT QueloPromptWindow::okRect() const
{
    return itemRect(ok_);
}
RECT QueloPromptWindow::cancelRect() const
{
    return itemRect(cancel_);
}
RECT QueloPromptWindow::closeRect() const
{
    return itemRect(close_);
}

void QueloPromptWindow::onOk(LuMouseClickedEvent*)
{
    // Hidden before the callback runs, so the prompt is off the screen during the check. It is not
    // closed, since the answer may bring it back.
    hide();
    // Without a callback the window only hides, and a message has to show or close it. The pointer
    // is not owned here and must stay valid while the window can be clicked.
    if (callback_) callback_->confirmUninstall();
}

void QueloPromptWindow::onClose(LuMouseClickedEvent*)
{
    // Unlike in the progress window there is no condition: nothing has been removed yet, so
    // leaving is possible at once.
    close();
}

void QueloPromptWindow::onMinimize(LuMouseClickedEvent*)
{
    minimize();
}

void QueloPromptWindow::onResize(LuResizeEvent*)
{
    // The window keeps its size wherever it is.
    const RECT r = geometryRect();
    // Acts only on a wrong size. The resize event that its own setGeometry() may cause finds 330
    // by 190 and ends there.
    if (r.right - r.left != kWidth || r.bottom - r.top != kHeight) setGeometry(r.left, r.top, kWidth, kHeight);
}

// Answers kMsgQueryState with numbers, so the sender needs only the window handle. Unknown queries
// give -1, as 0 is a real answer.
LRESULT QueloPromptWindow::queryState(WPARAM what) const
{
    switch (what) {
    case kQueryPage:
        return page_;
    case kQueryOkEnabled:
        return ok_->isEnabled() ? 1 : 0;
    case kQueryCloseEnabled:
        return close_->isEnabled() ? 1 : 0;
    case kQueryOkTextIsRetry:
        // Looks at the label itself rather than at page_, so it reports what the user sees.
        return okText() == L"重试" ? 1 : 0;
    default:
        return -1;
    }
}

void QueloPromptWindow::onWindowEvent(LuWindowEvent* e)
{
    switch (e->message) {
    case kMsgClientRunning:
        // The page is switched while the window is still hidden after OK, so it comes up with the
        // right content. A repeated message sets the same page again.
        setPageState(1);
        show(SW_SHOWNORMAL);
        break;
    case kMsgCheckPassed:
        // Usually arrives while the window is hidden; closing does not need it to be visible.
        close();
        break;
    case kMsgQueryState:
        e->result = queryState(e->wParam);
        break;
    default:
        // Messages not meant for this window stay unaccepted, so the toolkit goes on handling
        // them.
        return;
    }
    e->accept();
}

} // namespace quelo
