#include "uitoolkit/scene/LuWidgetEventHandler.h"

#include "uitoolkit/core/LuGuardedPtr.h"
#include "uitoolkit/scene/LuCursor.h"
#include "uitoolkit/scene/LuEventSignalDispatch.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

LU_IMPLEMENT_CLASS(LuWidgetEventHandler, LuDefaultItemEventHandler, luTag('L', 'u', 'W', 'H'))

LuWidgetEventHandler::LuWidgetEventHandler() : signals_(new LuEventSignalDispatch())
{}

LuWidgetEventHandler::~LuWidgetEventHandler()
{
    if (cursorOverridden_) LuCursor::instance().restoreOverride();
    delete signals_;
}

void LuWidgetEventHandler::defaultEvent(LuRttiObject* owner, LuEvent* event)
{
    // A receiver may destroy the widget (closing a window from its button): stop then.
    LuGuardedPtr<LuWidgetEventHandler> self(this);
    if (signals_->dispatch(event) || !self) return;
    LuDefaultItemEventHandler::defaultEvent(owner, event);
}

void LuWidgetEventHandler::setFrameState(const wchar_t* name, bool on)
{
    if (frame_) frame_->setProperty(LuString(name), LuVariant::fromBool(on));
}

void LuWidgetEventHandler::mouseDownEvent(LuGraphicsItem*, LuMouseEvent* ev)
{
    setFrameState(L"pressed", true);
    ev->accept();
}

void LuWidgetEventHandler::mouseUpEvent(LuGraphicsItem*, LuMouseEvent* ev)
{
    setFrameState(L"pressed", false);
    ev->accept();
}

void LuWidgetEventHandler::hoverEnterEvent(LuGraphicsItem* item, LuEvent*)
{
    item->update();
    setFrameState(L"hover", true);
    const LuClassRecord* frameWindow = LuClassRegistry::instance().findByName(LuString(L"LuFrameWindow"));
    const bool isFrameWindow = frameWindow && item->isKindOf(frameWindow);
    if (item->isEnabled() && !isFrameWindow && !cursorOverridden_) {
        LuCursor::instance().setOverride(LuCursor::Hand);
        cursorOverridden_ = true;
    }
}

void LuWidgetEventHandler::hoverLeaveEvent(LuGraphicsItem*, LuEvent*)
{
    setFrameState(L"hover", false);
    if (cursorOverridden_) {
        LuCursor::instance().restoreOverride();
        cursorOverridden_ = false;
    }
}

void LuWidgetEventHandler::itemEnabledChanged(LuGraphicsItem*, bool enabled)
{
    setFrameState(L"enabled", enabled);
}
