// A plain rectangle: fills its painted extent with a colour.
#pragma once
#include "uitoolkit/scene/LuGraphicsItem.h"

class LuGraphicsRectItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuGraphicsRectItem)
    explicit LuGraphicsRectItem(LuGraphicsItem* parent = nullptr) : LuGraphicsItem(parent) {}
    explicit LuGraphicsRectItem(LuGraphicsScene* scene) : LuGraphicsItem(scene) {}

    // Colour as 0xAARRGGBB; a zero alpha draws nothing.
    void setFillColor(uint32_t argb);
    uint32_t fillColor() const { return fill_; }

    void paint(LuPainter* painter, const LuStyleOption* option) override;

private:
    uint32_t fill_ = 0;
};
