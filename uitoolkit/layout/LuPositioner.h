// Positioners: items without content of their own that stack their visible children with
// non-zero size vertically (column) or horizontally (row), in insertion order, and take the
// size of what they hold. They re-run on child added or removed and on any geometry,
// position or visibility change of a child.
#pragma once
#include <unordered_map>
#include <vector>

#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuItemDependent.h"

class LuBasePositioner : public LuGraphicsItem, public LuItemDependent {
    LU_DECLARE_CLASS(LuBasePositioner)
    enum Orientation : int { Row = 1, Column = 2 };

    explicit LuBasePositioner(int orientation = Column, LuGraphicsItem* parent = nullptr);
    ~LuBasePositioner() override;

    int orientation() const { return orientation_; }
    double spacing() const { return spacing_; }
    void setSpacing(double s);
    // Lays the children out now (not re-entered while it runs).
    void layout();

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;
    void itemNotify(LuGraphicsItem* item, int mask, const LuRectF& oldGeometry) override;
    // Children looked at by layout runs since the positioner was made (the work they did).
    unsigned long long childVisits() const { return visits_; }

private:
    struct Tracked {
        bool takesPart;
    };
    // Places a child appended after every other one without running the whole layout.
    bool appendChild(LuGraphicsItem* child);
    // Places the last child again from the state before it (it changed, or it is new).
    void placeTail();
    // Puts a child that takes part at `running` along the run and advances the run past it.
    void placeChild(LuGraphicsItem* child, bool column, double& running, double& cross) const;
    // Takes the size of the run (where the size is implicit) once its children are placed.
    void sizeToRun(bool column, bool any, double running, double cross);
    int orientation_;
    double spacing_ = 0;
    bool implicitWidth_ = true;
    bool implicitHeight_ = true;
    bool busy_ = false;
    std::unordered_map<LuGraphicsItem*, Tracked> tracked_;
    // After a layout run: the last child in insertion order and the run's state before it
    // (where it goes, the cross size so far, whether an earlier child took part); valid while
    // nothing before the last child changed. Appending a child or changing the last one then
    // places that child alone: building a long column stays linear.
    bool valid_ = false;
    LuGraphicsItem* last_ = nullptr;
    int lastIndex_ = -1;
    double beforeRunning_ = 0, beforeCross_ = 0;
    bool beforeAny_ = false;
    unsigned long long visits_ = 0;
};

class LuColumnPositioner : public LuBasePositioner {
    LU_DECLARE_CLASS(LuColumnPositioner)
    explicit LuColumnPositioner(LuGraphicsItem* parent = nullptr) : LuBasePositioner(Column, parent) {}
};

class LuRowPositioner : public LuBasePositioner {
    LU_DECLARE_CLASS(LuRowPositioner)
    explicit LuRowPositioner(LuGraphicsItem* parent = nullptr) : LuBasePositioner(Row, parent) {}
};
