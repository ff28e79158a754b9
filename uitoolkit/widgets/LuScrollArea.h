// A scroll area: clips a content item and moves it inside itself. The vertical bar shows
// while the content is higher than the area, the horizontal one while it is wider; the
// wheel and the bars move the content.
#pragma once
#include <memory>

#include "uitoolkit/widgets/LuScrollBar.h"

class LuScrollArea : public LuWidgetItem {
    LU_DECLARE_CLASS(LuScrollArea)
    explicit LuScrollArea(LuGraphicsItem* parent = nullptr);
    ~LuScrollArea() override;

    // The item to scroll (it becomes a child of the area); the previous one is not deleted.
    void setContentItem(LuGraphicsItem* content);
    LuGraphicsItem* contentItem() const { return content_; }
    // Created on first need.
    LuScrollBar* verticalBar() const { return vbar_; }
    LuScrollBar* horizontalBar() const { return hbar_; }

    // Scroll offsets of the content (0 .. content size - area size).
    double scrollX() const { return sx_; }
    double scrollY() const { return sy_; }
    void scrollTo(double x, double y);
    // Pixels one wheel notch (120) moves.
    static constexpr double kWheelStep = 40;

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;
    // Re-checks which bars show and where the content sits.
    void updateBars();
    // The content item is being destroyed: the area forgets it.
    void contentDestroyed(LuGraphicsItem* item);

private:
    void onWheel(LuMouseWheelEvent* ev);
    double maxX() const;
    double maxY() const;

    LuGraphicsItem* content_ = nullptr;
    LuScrollBar* vbar_ = nullptr;
    LuScrollBar* hbar_ = nullptr;
    double sx_ = 0, sy_ = 0;
    bool updating_ = false;
    std::unique_ptr<LuItemDependent> watcher_;
};
