#include "uitoolkit/widgets/LuScrollArea.h"

#include <algorithm>

#include "uitoolkit/scene/LuEvents.h"

LU_IMPLEMENT_CLASS(LuScrollArea, LuWidgetItem, luTag('L', 'S', 'c', 'A'))

namespace {
class ContentWatcher : public LuItemDependent {
public:
    explicit ContentWatcher(LuScrollArea* area) : area_(area) {}
    void itemNotify(LuGraphicsItem* item, int mask, const LuRectF&) override
    {
        if (mask & Destroyed)
            area_->contentDestroyed(item);
        else if (mask & Geometry)
            area_->updateBars();
    }

private:
    LuScrollArea* area_;
};
} // namespace

LuScrollArea::LuScrollArea(LuGraphicsItem* parent)
    : LuWidgetItem(parent), watcher_(std::make_unique<ContentWatcher>(this))
{
    setName(LuString(L"scrollarea"));
    setFlag(ItemClipsChildrenToShape, true);
    setAcceptedMouseButtons(0); // presses go to the content and the bars; the wheel comes here
    LuGraphicsFrameItem* bg = background();
    bg->setZValue(-2);
    bg->setStateImage(LuGraphicsFrameItem::Normal, LuImage::load(L"lugui:edit_normal.png"));
    bg->setBorders(6, 6, 6, 6);
    // signals() returns null without a widget handler; the base constructor has already installed
    // one.
    signals()->connect<LuMouseWheelEvent>(this, &LuScrollArea::onWheel);
}

LuScrollArea::~LuScrollArea()
{
    // The watcher is freed with the members right after this body, while the content still exists,
    // so it must be unregistered first.
    if (content_) content_->removeDependent(watcher_.get());
}

void LuScrollArea::contentDestroyed(LuGraphicsItem* item)
{
    if (item != content_) return;
    content_->removeDependent(watcher_.get());
    content_ = nullptr;
    sx_ = sy_ = 0;
    if (!isBeingDestroyed()) updateBars();
}

void LuScrollArea::setContentItem(LuGraphicsItem* content)
{
    if (content_ == content) return;
    if (content_) content_->removeDependent(watcher_.get());
    content_ = content;
    if (content_) {
        content_->setParentItem(this);
        content_->addDependent(watcher_.get());
    }
    // New content starts at its top left corner; updateBars() then applies the zero offsets
    // through scrollTo().
    sx_ = sy_ = 0;
    updateBars();
}

double LuScrollArea::maxX() const
{
    return content_ ? std::max(0.0, content_->width() - width()) : 0;
}

double LuScrollArea::maxY() const
{
    return content_ ? std::max(0.0, content_->height() - height()) : 0;
}

void LuScrollArea::scrollTo(double x, double y)
{
    sx_ = std::clamp(x, 0.0, maxX());
    sy_ = std::clamp(y, 0.0, maxY());
    if (content_) content_->setPos(-sx_, -sy_);
    // A bar's value callback computes sy_ again from the fraction: offset 40 of 200 gives 0.2, and
    // 0.2 * 200 is 40 again. The check on maxY() keeps the division from meeting zero.
    if (vbar_ && maxY() > 0) vbar_->setValue(sy_ / maxY());
    if (hbar_ && maxX() > 0) hbar_->setValue(sx_ / maxX());
}

void LuScrollArea::onWheel(LuMouseWheelEvent* ev)
{
    scrollTo(sx_, sy_ - ev->delta / 120.0 * kWheelStep);
    ev->accept();
}

void LuScrollArea::updateBars()
{
    // Drops nested calls while the bars are being created and placed.
    if (updating_) return;
    updating_ = true;
    const double W = width(), H = height();
    const bool needV = content_ && content_->height() > H;
    const bool needH = content_ && content_->width() > W;
    if (needV && !vbar_) {
        vbar_ = new LuScrollBar(this, LuScrollBar::Vertical);
        vbar_->setName(LuString(L"verticalscroll"));
        vbar_->setZValue(2);
        vbar_->setScrollArea(this);
        // Moves the content directly instead of calling scrollTo(), which would set this bar's
        // value again.
        vbar_->onValueChanged([this](double v) {
            sy_ = v * maxY();
            if (content_) content_->setPos(-sx_, -sy_);
        });
    }
    if (needH && !hbar_) {
        hbar_ = new LuScrollBar(this, LuScrollBar::Horizontal);
        hbar_->setName(LuString(L"horizontalscroll"));
        hbar_->setZValue(2);
        hbar_->setScrollArea(this);
        hbar_->onValueChanged([this](double v) {
            sx_ = v * maxX();
            if (content_) content_->setPos(-sx_, -sy_);
        });
    }
    if (vbar_) vbar_->setVisible(needV);
    if (hbar_) hbar_->setVisible(needH);
    // Vertical: top and bottom 1 from the area (bottom to the horizontal bar's top when both
    // show), right 2. Horizontal: left 2, bottom 2, right 1 from the vertical bar or the area.
    if (needH) {
        // With W 200 and a vertical bar 12 wide, right is 186 and the horizontal bar gets 183;
        // alone it gets 197.
        const double right = needV ? W - 2 - vbar_->width() : W;
        const double h = hbar_->height();
        hbar_->setPos(2, H - 2 - h);
        hbar_->LuGraphicsItem::setSize(std::max(0.0, right - 1 - 2), h);
        hbar_->setPageStep(maxX() > 0 ? W / maxX() : 1);
    }
    if (needV) {
        // Reads the horizontal bar's y, so that bar must be placed first.
        const double bottom = needH ? hbar_->y() : H - 1;
        vbar_->setPos(W - 2 - vbar_->width(), 1);
        vbar_->LuGraphicsItem::setSize(vbar_->width(), std::max(0.0, bottom - 1));
        // Makes the thumb show the visible share: height 100 and content 300 give a page of 0.5,
        // and 0.5 / 1.5 is a third of the track.
        vbar_->setPageStep(maxY() > 0 ? H / maxY() : 1);
    }
    updating_ = false;
    // Also refreshes the thumbs, because setPageStep() stores the page without placing anything;
    // setValue() does that.
    scrollTo(sx_, sy_);
}

void LuScrollArea::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    LuWidgetItem::itemChanged(change, newValue, oldValue);
    if (change == GeometryChange) updateBars();
}
