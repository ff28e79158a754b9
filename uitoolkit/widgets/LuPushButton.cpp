/*
 * Arranges an optional icon and an optional text on a content item above a state background, and
 * shifts that content while the left mouse button is held. relayout() does all the placing and
 * works from the current sizes instead of adjusting earlier positions, so it can be repeated
 * freely. It runs after the content setters, on press and release and on geometry changes. A
 * watcher on the text item also triggers it, which covers changes made on that item directly.
 */
#include "uitoolkit/widgets/LuPushButton.h"

#include "uitoolkit/scene/LuEvents.h"

LU_IMPLEMENT_CLASS(LuPushButton, LuWidgetItem, luTag('L', 'P', 'B', 't'))

namespace {

// Centre of a length as anchors measure it, minus half of the item: the same rounding.
double centred(double outer, double inner)
{
    return luHalf(outer) - luHalf(inner);
}

// Text items follow their own size changes into the button's layout.
class TextWatcher : public LuItemDependent {
public:
    explicit TextWatcher(std::function<void()> fn) : fn_(std::move(fn)) {}
    void itemNotify(LuGraphicsItem*, int mask, const LuRectF&) override
    {
        // relayout() moves the text itself. Should that be reported here too, the nested call
        // arrives at the same position, because it depends on sizes and not on where the text was.
        if (mask & (Geometry | Visibility)) fn_();
    }

private:
    std::function<void()> fn_;
};

} // namespace

LuPushButton::LuPushButton(LuGraphicsItem* parent) : LuWidgetItem(parent)
{
    setName(LuString(L"pushButton"));
    LuGraphicsFrameItem* bg = background();
    bg->setBorders(3, 3, 3, 3);
    bg->setStateImage(LuGraphicsFrameItem::Normal, LuImage::load(L"lugui:btn_4word_normal.png"));
    bg->setStateImage(LuGraphicsFrameItem::Hover, LuImage::load(L"lugui:btn_4word_hover.png"));
    bg->setStateImage(LuGraphicsFrameItem::Pressed, LuImage::load(L"lugui:btn_4word_pushed.png"));
    content_ = new LuGraphicsItem(this);
    content_->setName(LuString(L"content"));
    content_->setFlag(ItemHasNoContents, true);
    content_->setZValue(1);
    signals()->connect<LuMouseDownEvent>(this, &LuPushButton::onPress);
    signals()->connect<LuMouseUpEvent>(this, &LuPushButton::onRelease);
    relayout();
}

LuPushButton::~LuPushButton()
{
    // The watcher is a member and is destroyed before the base class, while the text item is not
    // deleted here. Without this step the text would keep a pointer to a watcher that is gone.
    if (text_ && textWatcher_) text_->removeDependent(textWatcher_.get());
}

void LuPushButton::setNormalImage(const LuImage& image)
{
    background()->setStateImage(LuGraphicsFrameItem::Normal, image);
    // Unlike setStateImage(), this also takes over the image's size, so a size set earlier is
    // replaced.
    LuGraphicsItem::setSize(image.width(), image.height());
}

void LuPushButton::setStateImage(int state, const LuImage& image)
{
    background()->setStateImage(state, image);
}

void LuPushButton::setText(const LuString& text)
{
    if (!text_) {
        text_ = new LuGraphicsSimpleTextItem(content_);
        text_->setName(LuString(L"text"));
        // Hidden before the watcher is attached, so this change does not start a layout.
        text_->setVisible(false);
        textWatcher_ = std::make_unique<TextWatcher>([this] { relayout(); });
        text_->addDependent(textWatcher_.get());
    }
    text_->setText(text);
    text_->setVisible(true);
    relayout();
}

LuString LuPushButton::text() const
{
    return text_ ? text_->text() : LuString();
}

void LuPushButton::setTextOnlyLayout()
{
    textOnly_ = true;
    delete icon_;
    // relayout() and setIcon() take a non-null icon_ for a living item. A later setIcon() creates
    // a new one and leaves the text-only mode.
    icon_ = nullptr;
    relayout();
}

void LuPushButton::setIcon(const LuImage& image)
{
    textOnly_ = false;
    if (!icon_) {
        icon_ = new LuGraphicsPixmapItem(content_);
        icon_->setName(LuString(L"icon"));
    }
    icon_->setImage(image);
    relayout();
}

void LuPushButton::setLayoutDirection(int d)
{
    // Any value other than Vertical counts as Horizontal.
    direction_ = d == Vertical ? Vertical : Horizontal;
    relayout();
}

void LuPushButton::onPress(LuMouseEvent* ev)
{
    if (ev->button != LeftButton) return;
    down_ = true;
    relayout();
}

void LuPushButton::onRelease(LuMouseEvent* ev)
{
    // Releasing another button while the left one is held must not end the pressed look.
    if (ev->button != LeftButton) return;
    down_ = false;
    relayout();
}

void LuPushButton::relayout()
{
    // Geometry changes can arrive in the constructor before content_ has been created.
    if (!content_) return;
    // The content fills the button; pressed: left and top margins +1, right and bottom -1.
    const double dx = down_ ? pressOffset_.x : 0, dy = down_ ? pressOffset_.y : 0;
    // Only the position moves; the size stays that of the button. Icon and text keep their places
    // within the content and shift together with it.
    content_->setPos(dx, dy);
    content_->setSize(width(), height());
    const double cw = content_->width(), ch = content_->height();
    const bool hasIcon = icon_ && !textOnly_;
    // The icon comes first, because the text is placed from the icon's new position.
    if (hasIcon) {
        if (direction_ == Horizontal)
            icon_->setPos(0, centred(ch, icon_->height()));
        else
            icon_->setPos(centred(cw, icon_->width()), 0);
    }
    if (text_) {
        if (textOnly_) {
            text_->setPos(centred(cw, text_->width()), centred(ch, text_->height()));
        } else if (direction_ == Horizontal) {
            // The text begins right at the icon's edge with no gap: after an icon 16 wide at x 0
            // it starts at 16, and without an icon at 0.
            const double left = hasIcon ? icon_->x() + icon_->width() : 0;
            text_->setPos(left, centred(ch, text_->height()));
        } else {
            const double top = hasIcon ? icon_->y() + icon_->height() : 0;
            text_->setPos(centred(cw, text_->width()), top);
        }
    }
}

void LuPushButton::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    LuWidgetItem::itemChanged(change, newValue, oldValue);
    // The centred positions depend on the button's size and have to be computed again after a
    // resize.
    if (change == GeometryChange) relayout();
}
