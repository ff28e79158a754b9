#include "uitoolkit/animation/LuPropertyAnimation.h"

#include "uitoolkit/scene/LuGraphicsItem.h"

LU_IMPLEMENT_CLASS(LuPropertyAnimation, LuVariantAnimation, luTag('L', 'A', 'n', 'P'))

LuPropertyAnimation::LuPropertyAnimation(LuGraphicsItem* target, const LuString& property) : property_(property)
{
    setTargetItem(target);
}

void LuPropertyAnimation::updateCurrentValue(const LuVariant& value)
{
    // A destroyed target reads null through the guard: nothing is written.
    if (LuGraphicsItem* item = targetItem()) item->setProperty(property_, value);
}
