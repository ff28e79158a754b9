#include "uitoolkit/widgets/LuScrollBar.h"

#include <algorithm>

#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

LU_IMPLEMENT_CLASS(LuScrollBarEventHandler, LuWidgetEventHandler, luTag('L', 'S', 'b', 'H'))
LU_IMPLEMENT_CLASS(LuScrollBar, LuWidgetItem, luTag('L', 'S', 'c', 'B'))

namespace {
constexpr double kMinThumb = 16;

double along(const LuScrollBar* bar, const LuPointF& p)
{
    return bar->orientation() == LuScrollBar::Vertical ? p.y : p.x;
}
} // namespace

void LuScrollBarEventHandler::mouseDownEvent(LuGraphicsItem* item, LuMouseEvent* ev)
{
    LuWidgetEventHandler::mouseDownEvent(item, ev);
    auto* bar = LuScrollBar::cast(item);
    // Other buttons get the base handling but are not accepted here.
    if (!bar || ev->button != LuGraphicsItem::LeftButton) return;
    const LuPointF p = bar->mapFromScene(ev->scenePos);
    const LuPushButton* t = bar->thumb();
    const double start = bar->orientation() == LuScrollBar::Vertical ? t->y() : t->x();
    const double a = along(bar, p);
    // The thumb's span includes its start and excludes its end, so a press exactly at the end
    // counts as track.
    if (a >= start && a < start + bar->thumbLength())
        bar->beginThumbDrag(a);
    else
        bar->pressTrack(a);
    ev->accept();
}

void LuScrollBarEventHandler::mouseMoveEvent(LuGraphicsItem* item, LuMouseMoveEvent* ev)
{
    auto* bar = LuScrollBar::cast(item);
    if (bar && bar->isDraggingThumb()) {
        bar->dragThumb(along(bar, bar->mapFromScene(ev->scenePos)));
        ev->accept();
    }
}

void LuScrollBarEventHandler::mouseUpEvent(LuGraphicsItem* item, LuMouseEvent* ev)
{
    if (auto* bar = LuScrollBar::cast(item)) bar->endThumbDrag();
    LuWidgetEventHandler::mouseUpEvent(item, ev);
}

LuScrollBar::LuScrollBar(LuGraphicsItem* parent, int orientation) : LuWidgetItem(parent)
{
    // The bar's own handler; the widget base's one goes.
    auto* h = new LuScrollBarEventHandler();
    // signals() resolves through the current handler, so connections to the bar belong after this
    // swap.
    h->setFrameItem(background());
    setEventHandler(h);
    const LuImage track = LuImage::load(L"lugui:scroll_bk.png");
    background()->setStateImage(LuGraphicsFrameItem::Normal, track);
    background()->setBorders(0, 3, 0, 3);
    thumb_ = new LuPushButton(this);
    thumb_->setName(LuString(L"thumb"));
    thumb_->setZValue(1);
    const wchar_t* images[] = {L"lugui:slider_normal.png", L"lugui:slider_hover.png", L"lugui:slider_pressdown.png",
                               L"lugui:edit_focus.png", L"lugui:edit_disable.png"};
    // The array order is the state index that setStateImage() takes.
    for (int s = 0; s < 5; ++s) thumb_->setStateImage(s, LuImage::load(images[s]));
    thumb_->background()->setBorders(0, 6, 0, 6);
    // The thumb's presses belong to the bar (drags), so it takes no mouse buttons itself.
    thumb_->setAcceptedMouseButtons(0);
    // Comes last because it sizes the bar and places the thumb, which must exist by then.
    setOrientation(orientation);
}

void LuScrollBar::setOrientation(int o)
{
    // Values other than Horizontal fall back to Vertical.
    orientation_ = o == Horizontal ? Horizontal : Vertical;
    const LuImage track = background()->stateImage(LuGraphicsFrameItem::Normal);
    // The image's width is the thickness in both orientations, 12 without an image. The length is
    // at least 32, so turning a 12 by 200 vertical bar gives 32 by 12.
    const double thickness = track.isNull() ? 12 : track.width();
    if (orientation_ == Vertical)
        LuGraphicsItem::setSize(thickness, std::max(height(), 2 * kMinThumb));
    else
        LuGraphicsItem::setSize(std::max(width(), 2 * kMinThumb), thickness);
    placeThumb();
}

void LuScrollBar::setRange(double minimum, double maximum)
{
    min_ = minimum;
    // A reversed range collapses to its minimum: 5 to 2 becomes 5 to 5. Both bounds are stored
    // before setValue() clamps the old value into them.
    max_ = std::max(minimum, maximum);
    setValue(value_);
}

void LuScrollBar::setValue(double v)
{
    v = std::clamp(v, min_, max_);
    const bool changed = v != value_;
    // Value and thumb are updated before the callback, so it sees the new state, and setting the
    // same value from inside it doesn't report again.
    value_ = v;
    placeThumb();
    if (changed && changed_) changed_(value_);
}

double LuScrollBar::trackLength() const
{
    return orientation_ == Vertical ? height() : width();
}

double LuScrollBar::thumbLength() const
{
    const double track = trackLength();
    const double range = max_ - min_;
    // The page's share of range plus page: track 200, range 1 and page 0.1 give about 18.2. A zero
    // sum fills the track.
    double len = range + page_ > 0 ? track * page_ / (range + page_) : track;
    // The lower bound is capped at the track, since std::clamp needs its bounds in order; a track
    // of 10 gives a thumb of 10.
    return std::clamp(len, std::min(kMinThumb, track), track);
}

void LuScrollBar::placeThumb()
{
    if (!thumb_) return;
    const double track = trackLength(), len = thumbLength();
    const double range = max_ - min_;
    // The thumb travels over the track less its own length: value 0.5 with track 200 and thumb
    // 18.2 puts it at about 90.9. An empty range keeps it at 0.
    const double pos = range > 0 ? (value_ - min_) / range * (track - len) : 0;
    if (orientation_ == Vertical) {
        thumb_->setPos(0, pos);
        thumb_->LuGraphicsItem::setSize(width(), len);
    } else {
        thumb_->setPos(pos, 0);
        thumb_->LuGraphicsItem::setSize(len, height());
    }
}

void LuScrollBar::pressTrack(double a)
{
    const double start = orientation_ == Vertical ? thumb_->y() : thumb_->x();
    // The handler has ruled out the thumb itself, so a point not before its start lies behind it.
    // setValue() cuts a step at the range's end.
    setValue(a < start ? value_ - page_ : value_ + page_);
}

void LuScrollBar::endThumbDrag()
{
    dragging_ = false;
    thumb_->background()->setPressed(false);
}

void LuScrollBar::beginThumbDrag(double a)
{
    dragging_ = true;
    // The thumb takes no buttons itself (its presses are the bar's drags): the bar shows it pressed.
    thumb_->background()->setPressed(true);
    grab_ = a - (orientation_ == Vertical ? thumb_->y() : thumb_->x());
}

void LuScrollBar::dragThumb(double a)
{
    const double free = trackLength() - thumbLength();
    // A thumb that fills the track has nowhere to go, and the division below would be by zero.
    if (free <= 0) return;
    const double pos = std::clamp(a - grab_, 0.0, free);
    setValue(min_ + pos / free * (max_ - min_));
}

void LuScrollBar::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    LuWidgetItem::itemChanged(change, newValue, oldValue);
    if (change == GeometryChange) placeThumb();
}
