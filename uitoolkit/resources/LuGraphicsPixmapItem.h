// Items that show images: the whole image scaled to the item (pixmap item), and a nine-patch
// with fixed borders (margins pixmap item).
#pragma once
#include "uitoolkit/resources/LuImage.h"
#include "uitoolkit/resources/LuNinePatch.h"
#include "uitoolkit/scene/LuGraphicsItem.h"

class LuGraphicsPixmapItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuGraphicsPixmapItem)
    explicit LuGraphicsPixmapItem(LuGraphicsItem* parent = nullptr);

    // Also sets the local rectangle to the image's size at (0, 0).
    void setImage(const LuImage& image);
    void setImage(const std::wstring& path) { setImage(LuImage::load(path)); }
    const LuImage& image() const { return image_; }
    void setOffset(double x, double y);
    LuPointF offset() const { return offset_; }

    void paint(LuPainter* painter, const LuStyleOption* option) override;

private:
    LuImage image_;
    LuPointF offset_;
};

class LuGraphicsMarginsPixmapItem : public LuGraphicsItem {
    LU_DECLARE_CLASS(LuGraphicsMarginsPixmapItem)
    explicit LuGraphicsMarginsPixmapItem(LuGraphicsItem* parent = nullptr);

    // Also sets the item's size to the image's size.
    void setImage(const LuImage& image);
    void setImage(const std::wstring& path) { setImage(LuImage::load(path)); }
    const LuImage& image() const { return image_; }
    void setBorders(int left, int top, int right, int bottom);
    void setBorders(const LuBorders& b) { setBorders(b.left, b.top, b.right, b.bottom); }
    const LuBorders& borders() const { return borders_; }
    void setDrawCentre(bool on);
    bool drawCentre() const { return drawCentre_; }

    void paint(LuPainter* painter, const LuStyleOption* option) override;

private:
    LuImage image_;
    LuBorders borders_;
    bool drawCentre_ = true;
};
