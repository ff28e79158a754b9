// Animates a named property of an item ("opacity", or any property the item's class
// registers): each new value goes through the item's set-property operation.
#pragma once
#include "uitoolkit/animation/LuVariantAnimation.h"
#include "uitoolkit/core/LuString.h"

class LuPropertyAnimation : public LuVariantAnimation {
    LU_DECLARE_CLASS(LuPropertyAnimation)
    LuPropertyAnimation() = default;
    LuPropertyAnimation(LuGraphicsItem* target, const LuString& property);

    // The target is also the animation's target item (destroying it stops the animation).
    void setTargetObject(LuGraphicsItem* target) { setTargetItem(target); }
    LuGraphicsItem* targetObject() const { return targetItem(); }

protected:
    void updateCurrentValue(const LuVariant& value) override;

private:
    LuString property_;
};
