// A scroll bar: a value within a range, a page step, a track (the background image) and a
// thumb (a push button). A press on the track before the thumb steps one page back, after
// it one page forward; dragging the thumb sets the value from its place along the track.
#pragma once
#include <functional>

#include "uitoolkit/scene/LuWidgetEventHandler.h"
#include "uitoolkit/widgets/LuPushButton.h"

class LuScrollArea;
class LuScrollBar;

// The scroll bar's handler: track presses and thumb drags on top of the widget defaults.
class LuScrollBarEventHandler : public LuWidgetEventHandler {
    LU_DECLARE_CLASS(LuScrollBarEventHandler)
    void mouseDownEvent(LuGraphicsItem* item, LuMouseEvent* ev) override;
    void mouseMoveEvent(LuGraphicsItem* item, LuMouseMoveEvent* ev) override;
    void mouseUpEvent(LuGraphicsItem* item, LuMouseEvent* ev) override;
};

class LuScrollBar : public LuWidgetItem {
    LU_DECLARE_CLASS(LuScrollBar)
    enum Orientation { Horizontal = 1, Vertical = 2 };

    explicit LuScrollBar(LuGraphicsItem* parent = nullptr, int orientation = Vertical);

    void setRange(double minimum, double maximum);
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    void setValue(double v); // clamped
    double value() const { return value_; }
    void setPageStep(double s) { page_ = s; }
    double pageStep() const { return page_; }
    void setOrientation(int o);
    int orientation() const { return orientation_; }
    LuPushButton* thumb() const { return thumb_; }
    void setScrollArea(LuScrollArea* area) { area_ = area; }
    LuScrollArea* scrollArea() const { return area_; }
    void onValueChanged(std::function<void(double)> fn) { changed_ = std::move(fn); }

    // The thumb's length and the free run of the track, along the orientation.
    double thumbLength() const;
    double trackLength() const;

    // Used by the handler: a press at a point along the track (item coordinates).
    void pressTrack(double along);
    void beginThumbDrag(double along);
    void dragThumb(double along);
    void endThumbDrag();
    bool isDraggingThumb() const { return dragging_; }

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;

private:
    void placeThumb();
    double min_ = 0, max_ = 1, value_ = 0, page_ = 0.1;
    int orientation_ = Vertical;
    LuPushButton* thumb_ = nullptr;
    LuScrollArea* area_ = nullptr;
    std::function<void(double)> changed_;
    bool dragging_ = false;
    double grab_ = 0; // where along the thumb the drag began
};
