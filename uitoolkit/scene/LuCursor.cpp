/*
 * Shows the system cursor for the top of the override stack, or for the base shape when the stack
 * is empty, setting it again through apply() whenever that choice may have changed.
 */
#include "uitoolkit/scene/LuCursor.h"

LU_IMPLEMENT_CLASS(LuCursor, LuRttiObject, luTag('L', 'u', 'C', 'u'))

LPCWSTR LuCursor::systemCursorId(int shape)
{
    switch (shape) {
    case UpArrow:
        return IDC_UPARROW;
    case Cross:
        return IDC_CROSS;
    case Wait:
        return IDC_WAIT;
    case IBeam:
        return IDC_IBEAM;
    case SizeNS:
        return IDC_SIZENS;
    case SizeWE:
        return IDC_SIZEWE;
    case SizeNESW:
        return IDC_SIZENESW;
    case SizeNWSE:
        return IDC_SIZENWSE;
    case SizeAll:
        return IDC_SIZEALL;
    case Hand:
        return IDC_HAND;
    case No:
        return IDC_NO;
    case Help:
        return IDC_HELP;
    case AppStarting:
        return IDC_APPSTARTING;
    default:
        return IDC_ARROW;
    }
}

LuCursor& LuCursor::instance()
{
    // Never deleted, so the service can still be used while static objects are destroyed at exit.
    static LuCursor* cursor = new LuCursor();
    return *cursor;
}

void LuCursor::apply() const
{
    ::SetCursor(::LoadCursorW(nullptr, systemCursorId(currentShape())));
}

void LuCursor::setShape(int shape)
{
    shape_ = shape;
    // An active override stays shown; the new base shape appears once the stack is empty.
    if (overrides_.empty()) apply();
}

void LuCursor::setOverride(int shape)
{
    overrides_.push_back(shape);
    apply();
}

void LuCursor::restoreOverride()
{
    if (overrides_.empty()) return;
    overrides_.pop_back();
    apply();
}

void LuCursor::clearOverrides()
{
    overrides_.clear();
    apply();
}
