#include "uitoolkit/host/LuFrameWindow.h"

#include "uitoolkit/scene/LuEventHandler.h"
#include "uitoolkit/scene/LuWidgetEventHandler.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/host/LuGraphicsView.h"
#include "uitoolkit/host/LuHitTest.h"
#include "uitoolkit/host/LuWindow.h"
#include "uitoolkit/host/LuWindowAdapter.h"
#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

LU_IMPLEMENT_CLASS(LuFrameWindow, LuWidgetItem, luTag('L', 'F', 'r', 'W'))

namespace {

// The pop-up layer takes part in hit tests only while it holds pop-ups: filling the window
// above the content, it would otherwise catch every press.
class LuPopupLayer : public LuGraphicsItem {
public:
    explicit LuPopupLayer(LuGraphicsItem* parent) : LuGraphicsItem(parent)
    {
        setFlag(ItemHasNoContents, true);
        setVisible(false);
    }
    void itemChanged(int change, const LuVariant& n, const LuVariant& o) override
    {
        if (change == ChildAddedChange) setVisible(true);
        if (change == ChildRemovedChange) setVisible(childItems().size() > 0);
        LuGraphicsItem::itemChanged(change, n, o);
    }
};

} // namespace

LuFrameWindow::LuFrameWindow() : scene_(std::make_unique<LuGraphicsScene>()), caption_(L"Torvel Engine")
{
    // The scene deletes the items still in it when it goes, so the raw item pointers of this class
    // are never deleted here.
    scene_->setDeleteItemsOnDestroy(true);
    root_ = new LuGraphicsItem(scene_.get());
    root_->setName(LuString(L"_fullcontentlayer"));
    root_->setFlag(ItemHasNoContents, true);
    root_->setAccessibleName(caption_);

    border_ = new LuGraphicsMarginsPixmapItem(root_);
    border_->setName(LuString(L"border"));
    border_->setZValue(1);
    border_->setImage(LuImage::load(L"lugui:shadow.png"));
    border_->setBorders(12, 12, 12, 12);
    // The content covers the shadow's centre: drawing it would only cost time.
    border_->setDrawCentre(false);

    container_ = new LuGraphicsItem(root_);
    container_->setName(LuString(L"contentcontainerlayer"));
    container_->setFlag(ItemHasNoContents, true);
    container_->setZValue(2);

    // The widget's background frame is the window background, under the content.
    setBackgroundFollowsSize(false);
    // The background becomes a sibling of this item in the container, at z 1 below this item's z
    // 2; layout() gives it its size from now on.
    if (LuGraphicsFrameItem* bg = background()) {
        bg->setParentItem(container_);
        bg->setZValue(1);
        bg->setBorders(12, 12, 12, 12);
        bg->setFillColour(0xF58FC997u); // (143, 201, 151, 245)
    }
    setName(LuString(L"window"));
    setParentItem(container_);
    setZValue(2);
    setDragArea(IsDragArea);
    setFlag(ItemAcceptsHoverEvents, false);

    popup_ = new LuPopupLayer(this);
    popup_->setName(LuString(L"popupLayer"));
    popup_->setZValue(3);

    view_ = std::make_unique<LuGraphicsView>(scene_.get());
    window_ = std::make_unique<LuWindow>(root_);
    // The link goes both ways: the view needs the window to invalidate it, and the adapter needs
    // the view to deliver events and to paint.
    view_->setWindow(window_.get());
    window_->adapter()->setView(view_.get());
    connectViewEvents();
    layout();
}

LuFrameWindow::~LuFrameWindow()
{
    close();
    // The view goes before the window and the scene: its destructor unregisters from the scene and
    // calls update(), which still asks the window for its handle. close() has already destroyed
    // the native window, so no message arrives in between.
    view_.reset();
    window_.reset();
    // This item lives in its own scene: take it out before the scene deletes its items.
    if (auto* h = widgetHandler()) h->setFrameItem(nullptr);
    setParentItem(nullptr);
    if (scene_) scene_->removeItem(this);
    scene_.reset();
}

void LuFrameWindow::connectViewEvents()
{
    LuViewEventHandler* h = view_->eventHandler();
    // Replaces the HTCAPTION that the adapter presets. Client coordinates serve as window
    // coordinates here because the window has no non-client area.
    h->connect(LuNcHitTestEvent::staticClass(), [this](LuRttiObject*, LuEvent* e) {
        auto* ev = static_cast<LuNcHitTestEvent*>(e);
        ev->result = hitTest(ev->clientPos.x, ev->clientPos.y);
        ev->accept();
    });
    // Window events reach the program through the frame window's signals.
    for (const LuClassRecord* cls : {LuWindowEvent::staticClass(), LuResizeEvent::staticClass(),
                                     LuMoveEvent::staticClass(), LuWinOnShowEvent::staticClass()}) {
        h->connect(cls, [this](LuRttiObject*, LuEvent* e) {
            if (LuEventSignalDispatch* s = signals()) s->dispatch(e);
        });
    }
}

int LuFrameWindow::hitTest(int x, int y) const
{
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    bool drag = false;
    if (view_ && scene_) {
        const LuPointF sp = view_->mapToScene(LuPointF{static_cast<double>(x), static_cast<double>(y)});
        // The first item that has content or a handler decides alone, even when its answer is no.
        // With no such item the point counts as client area.
        for (LuGraphicsItem* item : scene_->itemsAt(sp)) {
            // Layers without content or handler are not what the user points at.
            if (item->hasFlag(ItemHasNoContents) && !item->eventHandler()) continue;
            drag = decidesDrag(item);
            break;
        }
    }
    return luFrameHitTest(w, h, x, y, resizeBorder_, drag);
}

void LuFrameWindow::layout()
{
    const double w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    root_->setPos(0, 0);
    root_->setSize(w, h);
    border_->setPos(0, 0);
    border_->setSize(w, h);
    const double s = shadow_;
    // With the default 640 x 480 rectangle and a shadow of 5, the content is 630 x 470 at (5, 5).
    // The lower bound keeps a window smaller than two shadows from getting a negative size.
    const double cw = std::max(0.0, w - 2 * s), ch = std::max(0.0, h - 2 * s);
    container_->setPos(s, s);
    container_->setSize(cw, ch);
    if (LuGraphicsFrameItem* bg = background()) {
        bg->setPos(0, 0);
        bg->setSize(cw, ch);
    }
    setPos(0, 0);
    // The base class call is needed: this class's own setSize() goes through setGeometry() back
    // into layout() and would recurse without end.
    LuGraphicsItem::setSize(cw, ch);
    popup_->setPos(0, 0);
    popup_->setSize(cw, ch);
}

HWND LuFrameWindow::hwnd() const
{
    return window_ ? window_->hwnd() : nullptr;
}

LuWindowAdapter* LuFrameWindow::adapter() const
{
    return window_ ? window_->adapter() : nullptr;
}

bool LuFrameWindow::show(int showCommand)
{
    if (!window_) return false;
    if (!window_->hwnd()) {
        if (!window_->create(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top,
                             caption_.c_str()))
            return false;
        // setIcon() can only store the id while there is no native window, so it is applied here
        // after creation.
        setIcon(iconId_);
    }
    ::ShowWindow(window_->hwnd(), showCommand);
    view_->update(); // a layered window shows nothing until its first push
    return true;
}

void LuFrameWindow::hide()
{
    if (HWND h = hwnd()) ::ShowWindow(h, SW_HIDE);
}

void LuFrameWindow::close()
{
    hide();
    if (window_) {
        // Without a view the adapter's send() returns false, so messages sent during the
        // destruction do not reach the items. hide() runs earlier, so its messages still do.
        if (auto* a = window_->adapter()) a->setView(nullptr);
        window_->destroy();
        // A later show creates a new native window that the view paints again.
        window_->adapter()->setView(view_.get());
    }
}

void LuFrameWindow::setGeometry(int x, int y, int w, int h)
{
    rect_ = RECT{x, y, x + w, y + h};
    // The items are placed before the native window changes, so that the size message and the
    // paint that follow find the new layout.
    layout();
    if (HWND hw = hwnd()) ::SetWindowPos(hw, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void LuFrameWindow::setSize(int w, int h)
{
    setGeometry(rect_.left, rect_.top, w, h);
}

void LuFrameWindow::setCaption(const LuString& caption)
{
    caption_ = caption;
    root_->setAccessibleName(caption);
    if (HWND h = hwnd()) ::SetWindowTextW(h, caption.c_str());
}

void LuFrameWindow::setIcon(int resourceId)
{
    iconId_ = resourceId;
    HWND h = hwnd();
    if (!h) return;
    // LR_SHARED leaves the icon to the system, so it must not be destroyed here.
    HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                                 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    if (icon) {
        ::SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
}

void LuFrameWindow::setBackgroundColour(uint32_t argb)
{
    if (LuGraphicsFrameItem* bg = background()) bg->setFillColour(argb);
}

void LuFrameWindow::setShadowWidth(int px)
{
    shadow_ = px < 0 ? 0 : px;
    layout();
}

void LuFrameWindow::setAttribute(int bit, bool on)
{
    // Bits outside 0 to 159 are ignored; std::bitset would throw for 160 and above.
    if (bit >= 0 && bit < kAttributeCount) attributes_.set(static_cast<size_t>(bit), on);
}

bool LuFrameWindow::testAttribute(int bit) const
{
    return bit >= 0 && bit < kAttributeCount && attributes_.test(static_cast<size_t>(bit));
}
