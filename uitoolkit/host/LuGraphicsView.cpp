#include "uitoolkit/host/LuGraphicsView.h"

#include <cmath>

#include "uitoolkit/scene/LuDefaultHandlers.h"
#include "uitoolkit/host/LuWindow.h"
#include "uitoolkit/scene/LuPainter.h"

LU_IMPLEMENT_CLASS(LuGraphicsView, LuRttiObject, luTag('L', 'G', 'V', 'w'))

LuGraphicsView::LuGraphicsView(LuGraphicsScene* scene) : handler_(new LuDefaultViewEventHandler())
{
    setScene(scene);
}

LuGraphicsView::~LuGraphicsView()
{
    setScene(nullptr);
    delete handler_;
}

void LuGraphicsView::setScene(LuGraphicsScene* scene)
{
    // Setting the same scene again must not register the view twice.
    if (scene_ == scene) return;
    if (scene_) scene_->removeView(this);
    scene_ = scene;
    if (scene_) scene_->addView(this);
    update();
}

HWND LuGraphicsView::nativeWindow() const
{
    return window_ ? window_->hwnd() : nullptr;
}

LuPointF LuGraphicsView::mapToScene(const LuPointF& p) const
{
    return transform_.inverted().map(p);
}

LuPointF LuGraphicsView::mapFromScene(const LuPointF& p) const
{
    return transform_.map(p);
}

LuRectF LuGraphicsView::mapRectFromScene(const LuRectF& r) const
{
    return transform_.mapRect(r);
}

void LuGraphicsView::update()
{
    if (HWND h = nativeWindow()) ::InvalidateRect(h, nullptr, FALSE);
}

void LuGraphicsView::update(const LuRectF& r)
{
    HWND h = nativeWindow();
    // An empty rectangle stops here, since the widening below would make it cover pixels. For
    // others, x from 10.4 to 20.2 becomes 9 to 22.
    if (!h || r.isEmpty()) return;
    // Whole pixels that cover the rectangle (anti-aliased edges reach into them).
    RECT rc{static_cast<LONG>(std::floor(r.x)) - 1, static_cast<LONG>(std::floor(r.y)) - 1,
            static_cast<LONG>(std::ceil(r.right())) + 1, static_cast<LONG>(std::ceil(r.bottom())) + 1};
    ::InvalidateRect(h, &rc, FALSE);
}

void LuGraphicsView::sceneUpdateRequested(const LuRectF& sceneRect)
{
    update(mapRectFromScene(sceneRect));
}

void LuGraphicsView::render(LuPainter* painter, const LuRectF& exposed)
{
    if (scene_ && painter) scene_->render(painter, exposed, transform_);
}
