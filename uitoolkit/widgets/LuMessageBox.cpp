/*
 * Builds a dialog out of child items and places them by fixed distances from the edges of the box.
 * The constructor creates the children once; after that relayout() alone positions them, after a
 * new title or message and after each geometry change. The three buttons share one exit, finish(),
 * and differ only in the number they pass to it.
 */
#include "uitoolkit/widgets/LuMessageBox.h"

#include "uitoolkit/scene/LuEvents.h"

LU_IMPLEMENT_CLASS(LuMessageBox, LuWidgetItem, luTag('L', 'M', 's', 'B'))

namespace {
constexpr int kShadow = 5;

LuPushButton* textButton(LuGraphicsItem* parent, const wchar_t* name, const wchar_t* text)
{
    auto* b = new LuPushButton(parent);
    b->setName(LuString(name));
    // This also gives the button the size of the image, which relayout() needs to align the button
    // by its right and bottom edges.
    b->setNormalImage(LuImage::load(L"lugui:btn_4word_normal.png"));
    b->setText(LuString(text));
    b->setTextOnlyLayout();
    b->setZValue(2);
    return b;
}
} // namespace

LuMessageBox::LuMessageBox(LuGraphicsItem* parent) : LuWidgetItem(parent)
{
    setName(LuString(L"messagebox"));
    border_ = new LuGraphicsMarginsPixmapItem(this);
    border_->setName(LuString(L"border"));
    border_->setImage(LuImage::load(L"lugui:shadow.png"));
    border_->setBorders(12, 12, 12, 12);
    border_->setDrawCentre(false);
    // The layers from back to front are the shadow at -1, the face at 0, the texts at 1 and the
    // buttons at 2.
    border_->setZValue(-1);
    background()->setFillColour(0xFFFFFFFFu);
    background()->setZValue(0);
    title_ = new LuGraphicsSimpleTextItem(this);
    title_->setBold(true);
    title_->setZValue(1);
    message_ = new LuGraphicsSimpleTextItem(this);
    message_->setZValue(1);
    closed_ = new LuPushButton(this);
    closed_->setName(LuString(L"closed"));
    closed_->setNormalImage(LuImage::load(L"lugui:close_normal.png"));
    closed_->setStateImage(1, LuImage::load(L"lugui:close_hover.png"));
    closed_->setStateImage(2, LuImage::load(L"lugui:close_down.png"));
    closed_->setZValue(2);
    cancel_ = textButton(this, L"cancle", L"Cancel");
    ok_ = textButton(this, L"ok", L"OK");
    ok_->signals()->connect<LuMouseClickedEvent>(this, &LuMessageBox::onOk);
    cancel_->signals()->connect<LuMouseClickedEvent>(this, &LuMessageBox::onCancel);
    closed_->signals()->connect<LuMouseClickedEvent>(this, &LuMessageBox::onClosed);
    LuGraphicsItem::setSize(300, 150);
    relayout();
}

void LuMessageBox::setTitle(const LuString& text)
{
    title_->setText(text);
    relayout();
}

void LuMessageBox::setMessage(const LuString& text)
{
    message_->setText(text);
    // At the initial width of 300 this is 300 - 10 - 40 = 250. The message starts at x 25, so 25
    // pixels stay free on either side. relayout() moves the message but leaves this wrap width
    // alone.
    message_->setLayoutWidth(width() - 2 * kShadow - 40);
    relayout();
}

void LuMessageBox::finish(int button)
{
    // The result is stored and the box hidden before the event goes out, so a handler already
    // finds both in their final state.
    result_ = button;
    hide();
    LuMessageBoxEvent ev;
    ev.button = button;
    if (LuEventSignalDispatch* s = signals()) s->dispatch(&ev);
}

void LuMessageBox::relayout()
{
    // ok_ is the last child the constructor creates, so once it is set the others exist too. Until
    // then a geometry change must not lay anything out.
    if (!ok_) return;
    const double w = width(), h = height();
    border_->setPos(0, 0);
    border_->setSize(w, h);
    // The face lies inside the shadow; the widget's background is the face.
    if (LuGraphicsFrameItem* bg = background()) {
        bg->setPos(kShadow, kShadow);
        bg->setSize(w - 2 * kShadow, h - 2 * kShadow);
    }
    title_->setPos(kShadow + 12, kShadow + 8);
    message_->setPos(kShadow + 20, kShadow + 40);
    closed_->setPos(w - kShadow - closed_->width(), kShadow);
    // In a box of 300 x 150 the button's right edge is at 285 and its bottom at 135. The cancel
    // button is placed from ok_'s position, so ok_ has to be moved first.
    ok_->setPos(w - kShadow - 10 - ok_->width(), h - kShadow - 10 - ok_->height());
    cancel_->setPos(ok_->x() - 8 - cancel_->width(), ok_->y());
}

void LuMessageBox::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    // Switched off before the base class handles the change, because the background is the inset
    // face, whose rectangle relayout() sets itself.
    setBackgroundFollowsSize(false);
    LuWidgetItem::itemChanged(change, newValue, oldValue);
    if (change == GeometryChange) relayout();
}
