// Positioners: items without content of their own that stack their visible children with
// non-zero size vertically (column) or horizontally (row), in insertion order, and take the
// size of what they hold. They re-run on child added or removed and on any geometry,
// position or visibility change of a child.
#pragma once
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

private:
    struct Tracked {
        LuGraphicsItem* item;
        bool isNew;
        bool takesPart;
    };
    int orientation_;
    double spacing_ = 0;
    bool implicitWidth_ = true;
    bool implicitHeight_ = true;
    bool busy_ = false;
    std::vector<Tracked> tracked_;
};

class LuColumnPositioner : public LuBasePositioner {
    LU_DECLARE_CLASS(LuColumnPositioner)
    explicit LuColumnPositioner(LuGraphicsItem* parent = nullptr) : LuBasePositioner(Column, parent) {}
};

class LuRowPositioner : public LuBasePositioner {
    LU_DECLARE_CLASS(LuRowPositioner)
    explicit LuRowPositioner(LuGraphicsItem* parent = nullptr) : LuBasePositioner(Row, parent) {}
};
