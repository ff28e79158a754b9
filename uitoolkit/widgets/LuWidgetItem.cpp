#include "uitoolkit/widgets/LuWidgetItem.h"

#include "uitoolkit/scene/LuWidgetEventHandler.h"

LU_IMPLEMENT_CLASS(LuWidgetItem, LuGraphicsItem, luTag('L', 'W', 'g', 't'))

LuWidgetItem::LuWidgetItem(LuGraphicsItem* parent) : LuGraphicsItem(parent)
{
    setFlag(ItemAcceptsHoverEvents | ItemStopsClickFocus | ItemHasNoContents, true);
    setAcceptedMouseButtons(LeftButton);
    setFocusPolicy(ClickFocus);
    auto* bg = new LuGraphicsFrameItem(this);
    bg->setName(LuString(L"background"));
    background_ = bg;
    auto* handler = new LuWidgetEventHandler();
    handler->setFrameItem(bg);
    setEventHandler(handler);
}

LuWidgetItem::~LuWidgetItem()
{
    // The background may live elsewhere in the tree (frame windows) and go first.
    if (auto* h = widgetHandler()) h->setFrameItem(nullptr);
}

LuWidgetEventHandler* LuWidgetItem::widgetHandler() const
{
    // Yields null when the installed handler is of another class; signals() passes that null on.
    return LuWidgetEventHandler::cast(eventHandler());
}

LuEventSignalDispatch* LuWidgetItem::signals() const
{
    auto* h = widgetHandler();
    return h ? h->signals() : nullptr;
}

bool LuWidgetItem::decidesDrag(const LuGraphicsItem* item)
{
    // Plain items and widgets set to ParentDecides are passed over. The default NotDragArea ends
    // the walk, and reaching the root undecided means no drag.
    for (const LuGraphicsItem* i = item; i; i = i->parentItem()) {
        if (const auto* w = LuWidgetItem::cast(i)) {
            if (w->dragArea() == NotDragArea) return false;
            if (w->dragArea() == IsDragArea) return true;
        }
    }
    return false;
}

void LuWidgetItem::itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue)
{
    LuGraphicsFrameItem* bg = background_.get();
    // A background under another parent is left alone, as position (0, 0) would then refer to that
    // parent.
    if (change == GeometryChange && backgroundFollows_ && bg && bg->parentItem() == this) {
        bg->setPos(0, 0);
        bg->setSize(width(), height());
    }
    LuGraphicsItem::itemChanged(change, newValue, oldValue);
}
