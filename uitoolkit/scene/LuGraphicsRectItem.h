// A plain rectangle: fills its painted extent with a colour and optionally outlines it.
#pragma once
#include "uitoolkit/scene/LuGraphicsItem.h"

class LuGraphicsRectItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuGraphicsRectItem)
    explicit LuGraphicsRectItem(LuGraphicsItem* parent = nullptr) : LuGraphicsItem(parent) {}
    explicit LuGraphicsRectItem(LuGraphicsScene* scene) : LuGraphicsItem(scene) {}

    // Colours as 0xAARRGGBB; a zero alpha fill or pen draws nothing.
    void setFillColor(uint32_t argb);
    uint32_t fillColor() const { return fill_; }
    void setPen(uint32_t argb, double width);

    void paint(LuPainter* painter, const LuStyleOption* option) override;

private:
    uint32_t fill_ = 0;
    uint32_t pen_ = 0;
    double penWidth_ = 0;
};
