/*
 * Shows a widget's states by stacking one image layer per state and switching or fading the layers
 * above the normal one. State changes from the setters or the registered properties meet in
 * setState, which records the flag and then drives the layer's visibility and opacity. Images,
 * borders and geometry are pushed down to the layers, so these always cover the whole frame. The
 * image animator is told again of the frame's images whenever one is replaced.
 */
#include "uitoolkit/resources/LuGraphicsFrameItem.h"

#include "uitoolkit/animation/LuPropertyAnimation.h"
#include "uitoolkit/resources/LuImageAnimator.h"
#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsFrameItem, LuGraphicsItem, luTag('L', 'G', 'F', 'r'))

namespace {
const LuString& opacityName()
{
    static const LuString name(L"opacity");
    return name;
}
} // namespace

LuGraphicsFrameItem::LuGraphicsFrameItem(LuGraphicsItem* parent) : LuGraphicsItem(parent)
{}

// The animator holds plain pointers to this item, so it must forget the frame first. The fades are
// deleted here, before the base destructor runs, because they animate the layers.
LuGraphicsFrameItem::~LuGraphicsFrameItem()
{
    LuImageAnimator::instance().remove(this);
    for (auto*& f : fades_) {
        delete f;
        f = nullptr;
    }
}

// Can be called in any order with setState and setBorders: a new layer picks up the stored borders
// and the recorded state. A null image removes the layer but leaves the state flag, so an image
// set later appears at once if the state is still on.
void LuGraphicsFrameItem::setStateImage(int state, const LuImage& image)
{
    if (state < 0 || state >= StateCount) return;
    LuGraphicsMarginsPixmapItem*& layer = layers_[state];
    if (image.isNull()) {
        // The fade animates this layer: it goes with it (a new layer gets a fade of its own).
        delete fades_[state];
        fades_[state] = nullptr;
        delete layer;
        layer = nullptr;
    } else {
        if (!layer) {
            layer = new LuGraphicsMarginsPixmapItem(this);
            // The state number is the stacking order, so pressed (2) covers hover (1) and disabled
            // (4) covers the rest.
            layer->setZValue(state);
            layer->setName(LuString(L"framelayer") + LuString::number(state));
        }
        layer->setImage(image);
        layer->setBorders(borders_);
        layer->setVisible(state == Normal || stateOn_[state]);
        layer->setOpacity(1.0);
    }
    // Setting the image resized the layer to the image's own size; this stretches it back over the
    // frame.
    fitLayers();
    // The animator follows whichever images of this frame have frames.
    LuImageAnimator::instance().remove(this);
    // Removing dropped the images of all layers, not just the changed one, so each remaining layer
    // is added again.
    for (auto* l : layers_) {
        if (l) LuImageAnimator::instance().add(this, l->image());
    }
    update();
}

LuImage LuGraphicsFrameItem::stateImage(int state) const
{
    const auto* l = layer(state);
    return l ? l->image() : LuImage();
}

void LuGraphicsFrameItem::setBorders(int left, int top, int right, int bottom)
{
    borders_ = LuBorders{left, top, right, bottom};
    for (auto* l : layers_) {
        if (l) l->setBorders(borders_);
    }
}

void LuGraphicsFrameItem::setFillColour(uint32_t argb)
{
    if (argb == fill_) return;
    fill_ = argb;
    update();
}

// Read at the next state change; a fade that is already running is not touched. A state out of
// range is ignored.
void LuGraphicsFrameItem::setStateAnimated(int state, bool on)
{
    if (state >= 0 && state < StateCount) animated_[state] = on;
}

bool LuGraphicsFrameItem::isStateAnimated(int state) const
{
    return state >= 0 && state < StateCount && animated_[state];
}

// Indexes the array without a check, so the caller must pass a state from 0 to 4.
void LuGraphicsFrameItem::stopFade(int state)
{
    if (fades_[state]) fades_[state]->stop();
}

// Repeating the current value does nothing, so a running fade is not restarted. The flag is stored
// before the layer is looked up, which lets setStateImage honour a state that was switched on
// before it had an image.
void LuGraphicsFrameItem::setState(int state, bool on)
{
    if (stateOn_[state] == on) return;
    stateOn_[state] = on;
    update();
    LuGraphicsMarginsPixmapItem* l = layers_[state];
    if (!l || state == Normal) return;
    // A fade still running from the previous change would go on writing the opacity set below.
    stopFade(state);
    if (!animated_[state]) {
        // An earlier fade-out may have left the opacity at 0, which would hide the layer even when
        // visible.
        l->setOpacity(1.0);
        l->setVisible(on);
        return;
    }
    LuPropertyAnimation*& fade = fades_[state];
    // Created on first use, bound to this layer and then reused, which is why setStateImage
    // deletes it together with the layer.
    if (!fade) fade = new LuPropertyAnimation(l, opacityName());
    fade->setStartValue(LuVariant::fromDouble(on ? 0.0 : 1.0));
    fade->setEndValue(LuVariant::fromDouble(on ? 1.0 : 0.0));
    fade->setDuration(on ? kFadeInMs : kFadeOutMs);
    l->setVisible(true); // a fading-out layer stays visible; at opacity 0 it paints nothing
    fade->start();
}

void LuGraphicsFrameItem::fitLayers()
{
    for (auto* l : layers_) {
        if (l) {
            l->setPos(0, 0);
            l->setSize(width(), height());
        }
    }
}

void LuGraphicsFrameItem::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    // Moving or resizing the frame refits the layers before the base class handles the change.
    if (change == GeometryChange) fitLayers();
    LuGraphicsItem::itemChanged(change, newValue, oldValue);
}

void LuGraphicsFrameItem::registerClassProperties()
{
    LuGraphicsItem::registerClassProperties();
    // The base registration runs on each call, but the frame's own four properties are added once
    // per process.
    static bool done = false;
    if (done) return;
    done = true;
    using F = LuGraphicsFrameItem;
    registerClassProperty(
        staticClass(), LuString(L"hover"),
        [](LuGraphicsItem* i, const LuVariant& v) { static_cast<F*>(i)->setHover(v.toBool()); },
        [](const LuGraphicsItem* i) { return LuVariant::fromBool(static_cast<const F*>(i)->isHover()); });
    registerClassProperty(
        staticClass(), LuString(L"pressed"),
        [](LuGraphicsItem* i, const LuVariant& v) { static_cast<F*>(i)->setPressed(v.toBool()); },
        [](const LuGraphicsItem* i) { return LuVariant::fromBool(static_cast<const F*>(i)->isPressed()); });
    registerClassProperty(
        staticClass(), LuString(L"focus"),
        [](LuGraphicsItem* i, const LuVariant& v) { static_cast<F*>(i)->setFocus(v.toBool()); },
        [](const LuGraphicsItem* i) { return LuVariant::fromBool(static_cast<const F*>(i)->hasFocusState()); });
    // Stored inverted: writing true clears the disabled state and so hides its layer.
    registerClassProperty(
        staticClass(), LuString(L"enabled"),
        [](LuGraphicsItem* i, const LuVariant& v) { static_cast<F*>(i)->setFrameEnabled(v.toBool()); },
        [](const LuGraphicsItem* i) { return LuVariant::fromBool(static_cast<const F*>(i)->isFrameEnabled()); });
}

void LuGraphicsFrameItem::paint(LuPainter* painter, const LuStyleOption*)
{
    // The top byte is the alpha, so 0x00FFFFFF paints nothing while 0xFF000000 paints solid black.
    if ((fill_ >> 24) == 0 || !painter) return;
    const LuRectF r = localRect();
    if (r.isEmpty()) return;
    painter->fillRect(r, fill_);
}
