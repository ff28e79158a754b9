// The painter items draw with: a GDI+ graphics object with the toolkit's render quality
// (anti-aliased grid-fit text, low-quality interpolation, high-speed compositing) and the
// transform and clip bookkeeping the scene's painting walk needs.
#pragma once
#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/scene/LuGdiplus.h"

class LuPainter {
public:
    explicit LuPainter(Gdiplus::Graphics* graphics);

    Gdiplus::Graphics* graphics() const { return g_; }
    // Sets the render quality every toolkit painter uses.
    static void applyRenderQuality(Gdiplus::Graphics* g);

    void setTransform(const LuTransform& t);
    // Saves transform and clip; restore goes back to the state of the matching save.
    Gdiplus::GraphicsState save() { return g_->Save(); }
    void restore(Gdiplus::GraphicsState state) { g_->Restore(state); }
    // Intersects the clip with r given in the coordinates of the current transform.
    void clipTo(const LuRectF& r);

private:
    Gdiplus::Graphics* g_;
};

// What an item's paint operation gets besides the painter.
struct LuStyleOption {
    LuRectF exposedRect;  // the exposed area in view coordinates
    double opacity = 1.0; // the item's effective opacity (already applied when it is not 1)
};

inline Gdiplus::RectF luToGdi(const LuRectF& r)
{
    return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.x), static_cast<Gdiplus::REAL>(r.y),
                          static_cast<Gdiplus::REAL>(r.width), static_cast<Gdiplus::REAL>(r.height));
}
