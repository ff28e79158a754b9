// The view of a window: shows one scene through a view transform, turns the scene's update
// requests into invalidations of its native window, and paints the scene when the window
// paints.
#pragma once
#include <windows.h>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/core/LuRtti.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

class LuPainter;
class LuViewEventHandler;
class LuWindow;

class LuGraphicsView : public LuRttiObject, public LuSceneUpdateListener {
    LU_DECLARE_CLASS(LuGraphicsView)
    explicit LuGraphicsView(LuGraphicsScene* scene = nullptr);
    ~LuGraphicsView() override;

    void setScene(LuGraphicsScene* scene);
    LuGraphicsScene* scene() const { return scene_; }
    void setWindow(LuWindow* window) { window_ = window; }
    LuWindow* window() const { return window_; }
    HWND nativeWindow() const;

    // The identity: the view shows the scene one to one.
    const LuTransform& transform() const { return transform_; }
    LuPointF mapToScene(const LuPointF& windowPos) const;
    LuPointF mapFromScene(const LuPointF& scenePos) const;
    LuRectF mapRectFromScene(const LuRectF& sceneRect) const;

    // Invalidates the whole native window, or a rectangle of it.
    void update();
    void update(const LuRectF& windowRect);
    void sceneUpdateRequested(const LuRectF& sceneRect) override;

    // Draws the scene into the painter for an exposed rectangle in window coordinates.
    void render(LuPainter* painter, const LuRectF& exposed);

    // The view's event handler (a LuDefaultViewEventHandler), owned.
    LuViewEventHandler* eventHandler() const { return handler_; }

private:
    LuGraphicsScene* scene_ = nullptr;
    LuWindow* window_ = nullptr;
    LuTransform transform_;
    LuViewEventHandler* handler_ = nullptr;
};
