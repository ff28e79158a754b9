// LuAnchors: ties an item's edges to edges of its parent or of a sibling, or fills or centres
// it on one of them, with margins and offsets. Owned by the item (LuGraphicsItem::anchors()),
// it follows the geometry and position changes of every item it refers to and of its own
// item. An impossible request leaves the previous anchors in force and writes one warning
// ("<item name> <message>") to the toolkit's debug output. Anchor cycles end with
// "Possible anchor loop detected on ..." instead of recursing without end.
#pragma once
#include <map>

#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuItemDependent.h"

class LuAnchors : public LuItemDependent {
public:
    enum Line : int { Left = 1, Right = 2, Top = 4, Bottom = 8, HCenter = 16, VCenter = 32, Baseline = 64 };
    static constexpr int kHorizontal = Left | Right | HCenter;
    static constexpr int kVertical = Top | Bottom | VCenter | Baseline;

    explicit LuAnchors(LuGraphicsItem* item);
    ~LuAnchors() override;
    LuAnchors(const LuAnchors&) = delete;
    LuAnchors& operator=(const LuAnchors&) = delete;

    LuGraphicsItem* item() const { return item_; }

    // Ties `line` of the item to `edge` (a Line bit) of target.
    void setLeft(LuGraphicsItem* target, int edge) { setLine(Left, target, edge); }
    void setRight(LuGraphicsItem* target, int edge) { setLine(Right, target, edge); }
    void setTop(LuGraphicsItem* target, int edge) { setLine(Top, target, edge); }
    void setBottom(LuGraphicsItem* target, int edge) { setLine(Bottom, target, edge); }
    void setHorizontalCenter(LuGraphicsItem* target, int edge) { setLine(HCenter, target, edge); }
    void setVerticalCenter(LuGraphicsItem* target, int edge) { setLine(VCenter, target, edge); }
    void setBaseline(LuGraphicsItem* target, int edge) { setLine(Baseline, target, edge); }
    void setLine(int line, LuGraphicsItem* target, int edge);
    // Fill or centre on the parent or a sibling; null removes it.
    void setFill(LuGraphicsItem* target);
    void setCenterIn(LuGraphicsItem* target);

    void setLeftMargin(double v);
    void setRightMargin(double v);
    void setTopMargin(double v);
    void setBottomMargin(double v);
    void setVerticalCenterOffset(double v);
    void setHorizontalCenterOffset(double v);
    void setBaselineOffset(double v);
    // Each of the four margins that is 0 or equals the previous common value takes v.
    void setMargins(double v);

    double leftMargin() const { return leftMargin_; }
    double rightMargin() const { return rightMargin_; }
    double topMargin() const { return topMargin_; }
    double bottomMargin() const { return bottomMargin_; }
    double margins() const { return margins_; }
    int usedLines() const { return used_; }
    LuGraphicsItem* lineTarget(int line) const;
    int lineEdge(int line) const;
    LuGraphicsItem* fill() const { return fill_; }
    LuGraphicsItem* centerIn() const { return centerIn_; }

    void itemNotify(LuGraphicsItem* item, int mask, const LuRectF& oldGeometry) override;

private:
    struct Ref {
        LuGraphicsItem* target = nullptr;
        int edge = 0;
    };
    // One axis of the line anchors: its start, end and centre lines (Line bits), their margins
    // and offset, and how the item's extent and position along the axis are read and set.
    struct Axis {
        int start, end, center;
        double startMargin, endMargin, centerOffset;
        double (LuGraphicsItem::*extent)() const;
        void (LuGraphicsItem::*setExtent)(double);
        void (LuGraphicsItem::*setPos)(double);
    };
    static int slotOf(int line);
    void warn(const wchar_t* message) const;
    bool isParentOrSibling(const LuGraphicsItem* target) const;
    void addRef(LuGraphicsItem* target);
    void dropRef(LuGraphicsItem* target);
    void forget(LuGraphicsItem* target);
    double edgePos(const LuGraphicsItem* target, int edge) const;
    void reapply(bool horizontal, bool vertical);
    // Places the item along one axis from the lines it uses there; false when it uses none of
    // the axis's start, end and centre lines.
    bool placeOnAxis(const Axis& axis);
    void updateHorizontal();
    void updateVertical();
    void applyFill();
    void applyCenterIn();
    // Fill and centre-in: `slot` takes `target` after the checks, and `apply` places the item.
    void setWholeTarget(LuGraphicsItem*& slot, LuGraphicsItem* target, void (LuAnchors::*apply)());

    LuGraphicsItem* item_;
    LuGraphicsItem* fill_ = nullptr;
    LuGraphicsItem* centerIn_ = nullptr;
    Ref refs_[7];
    int used_ = 0;
    double leftMargin_ = 0, rightMargin_ = 0, topMargin_ = 0, bottomMargin_ = 0;
    double vCenterOffset_ = 0, hCenterOffset_ = 0, baselineOffset_ = 0, margins_ = 0;
    bool enabled_ = true;
    bool busy_ = false;
    int hDepth_ = 0, vDepth_ = 0, fillDepth_ = 0, centerDepth_ = 0;
    std::map<LuGraphicsItem*, int> refCounts_;
};
