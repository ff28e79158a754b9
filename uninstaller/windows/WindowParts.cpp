/*
 * Builds and adjusts toolkit buttons for the windows, with image names going through
 * uninstallImage. makeTextButton builds on makeImageButton and then switches the layout to text
 * only.
 */
#include "WindowParts.h"
#include "UninstallImages.h"
#include "uitoolkit/core/LuVariant.h"

namespace quelo {

RECT itemRect(const LuGraphicsItem* item)
{
    const LuPointF p = item->mapToScene(LuPointF{0, 0});
    // Position and size are rounded separately: an item at 10.6 with width 20.4 gets left 11 and
    // right 11 + 20 = 31.
    const LONG x = static_cast<LONG>(p.x + 0.5), y = static_cast<LONG>(p.y + 0.5);
    return RECT{x, y, x + static_cast<LONG>(item->width() + 0.5), y + static_cast<LONG>(item->height() + 0.5)};
}

LuPushButton* makeImageButton(LuGraphicsItem* parent, const wchar_t* normal, const wchar_t* hover,
                              const wchar_t* pressed)
{
    auto* b = new LuPushButton(parent);
    b->setNormalImage(uninstallImage(normal));
    b->setStateImage(1, uninstallImage(hover));
    b->setStateImage(2, uninstallImage(pressed));
    return b;
}

void setButtonEnabled(LuPushButton* button, bool on)
{
    button->setEnabled(on);
    // The frame shows its disabled image from its own "enabled" state.
    button->background()->setProperty(LuString(L"enabled"), LuVariant::fromBool(on));
}

LuPushButton* makeTextButton(LuGraphicsItem* parent, const wchar_t* text)
{
    auto* b = makeImageButton(parent, L"button_normal.png", L"button_hover.png", L"button_click.png");
    // The image button's frame stays as the background behind the text.
    b->setTextOnlyLayout();
    b->setText(LuString(text));
    return b;
}

} // namespace quelo
