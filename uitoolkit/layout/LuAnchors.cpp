#include "uitoolkit/layout/LuAnchors.h"

#include "uitoolkit/core/LuDebug.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

LuAnchors* LuGraphicsItem::anchors()
{
    // Created on first use, so merely asking for the anchors gives the item an anchors object.
    // Code that just wants to look should test hasAnchors() first.
    if (!anchors_) anchors_ = new LuAnchors(this);
    return static_cast<LuAnchors*>(anchors_);
}

namespace {
// One update of the anchored item: counts a nesting level and refuses a third (an anchor
// loop); while it lasts, the busy flag tells the anchors to ignore their own item's
// notifications.
class UpdateScope {
public:
    // The depth is tested before it is incremented: depths 0 and 1 are accepted and 2 is refused.
    // One nested pass is therefore allowed, which lets a placement that settles after one echo
    // finish without a warning.
    UpdateScope(int& depth, bool& busy) : depth_(depth), busy_(busy), oldBusy_(busy), ok_(depth < 2)
    {
        if (ok_) {
            ++depth_;
            busy_ = true;
        }
    }
    ~UpdateScope()
    {
        // A refused scope changed nothing, so it must undo nothing. Restoring the saved flag
        // instead of writing false keeps busy_ set for the outer pass when a nested one ends.
        if (ok_) {
            busy_ = oldBusy_;
            --depth_;
        }
    }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;
    bool ok() const { return ok_; }

private:
    int& depth_;
    bool& busy_;
    bool oldBusy_;
    bool ok_;
};
} // namespace

LuAnchors::LuAnchors(LuGraphicsItem* item) : item_(item)
{
    // The item is watched as well as its targets, because a change of its own size can move it,
    // for example when it is right-aligned or centred.
    item_->addDependent(this);
}

LuAnchors::~LuAnchors()
{
    // One removal per target is enough, however high its count, since addRef() registers once.
    // Targets that were destroyed earlier have already left the map through forget().
    for (auto& entry : refCounts_) entry.first->removeDependent(this);
    refCounts_.clear();
    item_->removeDependent(this);
}

// Maps a single Line bit to its index in refs_. Combined bits and unknown values give -1, so a
// line that comes from a caller has to be checked before it is used as an index.
int LuAnchors::slotOf(int line)
{
    switch (line) {
    case Left:
        return 0;
    case Right:
        return 1;
    case Top:
        return 2;
    case Bottom:
        return 3;
    case VCenter:
        return 4;
    case HCenter:
        return 5;
    case Baseline:
        return 6;
    default:
        return -1;
    }
}

LuGraphicsItem* LuAnchors::lineTarget(int line) const
{
    int s = slotOf(line);
    return s < 0 ? nullptr : refs_[s].target;
}

int LuAnchors::lineEdge(int line) const
{
    int s = slotOf(line);
    return s < 0 ? 0 : refs_[s].edge;
}

void LuAnchors::warn(const wchar_t* message) const
{
    std::wstring text = item_->name().toStdWString();
    text += L" ";
    text += message;
    luDebug(text);
}

bool LuAnchors::isParentOrSibling(const LuGraphicsItem* target) const
{
    // The target must not be null here: for a top-level item null would compare equal to the
    // missing parent, and for other items the next line would dereference it.
    if (target == item_->parentItem()) return true;
    if (target->parentItem() != item_->parentItem()) return false;
    // Two top-level items are siblings only within one scene.
    return item_->parentItem() != nullptr || (item_->scene() && item_->scene() == target->scene());
}

void LuAnchors::addRef(LuGraphicsItem* target)
{
    // operator[] starts a new target at 0, so just its first reference registers. A sibling used
    // for both left and top has count 2 but one registration, and its changes are reported once.
    if (refCounts_[target]++ == 0) target->addDependent(this);
}

void LuAnchors::dropRef(LuGraphicsItem* target)
{
    auto it = refCounts_.find(target);
    if (it == refCounts_.end()) return;
    if (--it->second == 0) {
        target->removeDependent(this);
        refCounts_.erase(it);
    }
}

// Checks run before any state is touched, so a refused request leaves lines, counts and geometry
// as they were. The null test has to come first because later checks dereference the target.
void LuAnchors::setLine(int line, LuGraphicsItem* target, int edge)
{
    const int s = slotOf(line);
    if (s < 0) return;
    if (!target) {
        warn(L"Cannot anchor to a null item.");
        return;
    }
    const bool horizontalLine = (line & kHorizontal) != 0;
    if (horizontalLine && (edge & kVertical)) {
        warn(L"Cannot anchor a horizontal edge to a vertical edge.");
        return;
    }
    if (!horizontalLine && (edge & kHorizontal)) {
        warn(L"Cannot anchor a vertical edge to a horizontal edge.");
        return;
    }
    if (!isParentOrSibling(target)) {
        warn(L"Cannot anchor to an item that isn't a parent or sibling.");
        return;
    }
    // Needs its own test: an item has the same parent as itself and so passes the sibling check
    // above.
    if (target == item_) {
        warn(L"Cannot anchor item to self.");
        return;
    }
    // The new bit is merged with the lines in use before the group checks, so setting a line again
    // with another target is not counted twice. Two lines already fix both position and extent on
    // an axis; a third would over-determine it.
    const int lines = used_ | line;
    if ((lines & kHorizontal) == kHorizontal) {
        warn(L"Cannot specify left, right, and hcenter anchors.");
        return;
    }
    if ((lines & (Top | Bottom | VCenter)) == (Top | Bottom | VCenter)) {
        warn(L"Cannot specify top, bottom, and vcenter anchors.");
        return;
    }
    if ((lines & Baseline) && (lines & (Top | Bottom | VCenter))) {
        warn(L"Baseline anchor cannot be used in conjunction with top, bottom, or vcenter anchors.");
        return;
    }
    if (refs_[s].target) dropRef(refs_[s].target);
    refs_[s] = Ref{target, edge};
    used_ |= line;
    addRef(target);
    if (horizontalLine)
        updateHorizontal();
    else
        updateVertical();
}

void LuAnchors::setFill(LuGraphicsItem* target)
{
    setWholeTarget(fill_, target, &LuAnchors::applyFill);
}

void LuAnchors::setCenterIn(LuGraphicsItem* target)
{
    setWholeTarget(centerIn_, target, &LuAnchors::applyCenterIn);
}

// Null skips the parent or sibling check and means removal. The slot is written before placement
// because applyFill() and applyCenterIn() read their target from the field. After a removal
// reapply() brings back whatever is still stored, such as line anchors hidden by a fill.
void LuAnchors::setWholeTarget(LuGraphicsItem*& slot, LuGraphicsItem* target, void (LuAnchors::*apply)())
{
    if (target == slot) return;
    if (target && !isParentOrSibling(target)) {
        warn(L"Cannot anchor to an item that isn't a parent or sibling.");
        return;
    }
    if (target == item_) {
        warn(L"Cannot anchor item to self.");
        return;
    }
    if (slot) dropRef(slot);
    slot = target;
    if (slot) {
        addRef(slot);
        (this->*apply)();
    } else {
        reapply(true, true);
    }
}

void LuAnchors::setLeftMargin(double v)
{
    leftMargin_ = v;
    fill_ ? applyFill() : updateHorizontal();
}

void LuAnchors::setRightMargin(double v)
{
    rightMargin_ = v;
    fill_ ? applyFill() : updateHorizontal();
}

void LuAnchors::setTopMargin(double v)
{
    topMargin_ = v;
    fill_ ? applyFill() : updateVertical();
}

void LuAnchors::setBottomMargin(double v)
{
    bottomMargin_ = v;
    fill_ ? applyFill() : updateVertical();
}

void LuAnchors::setHorizontalCenterOffset(double v)
{
    hCenterOffset_ = v;
    if (fill_)
        applyFill();
    else if (centerIn_)
        applyCenterIn();
    else
        updateHorizontal();
}

void LuAnchors::setVerticalCenterOffset(double v)
{
    vCenterOffset_ = v;
    if (fill_)
        applyFill();
    else if (centerIn_)
        applyCenterIn();
    else
        updateVertical();
}

void LuAnchors::setBaselineOffset(double v)
{
    baselineOffset_ = v;
    fill_ ? applyFill() : updateVertical();
}

void LuAnchors::setMargins(double v)
{
    // Compares with the old margins_, so that field may be updated only after the loop. With left
    // 3 and the rest 0, setMargins(10) gives left 3 and the others 10; a later setMargins(20)
    // moves the tens and leaves the 3.
    double* margins[] = {&leftMargin_, &rightMargin_, &topMargin_, &bottomMargin_};
    for (double* m : margins)
        if (*m == 0 || *m == margins_) *m = v;
    margins_ = v;
    if (fill_) {
        applyFill();
    } else {
        updateHorizontal();
        updateVertical();
    }
}

double LuAnchors::edgePos(const LuGraphicsItem* target, int edge) const
{
    // Item coordinates are relative to the parent, so the parent's own left and top edges are 0
    // wherever it stands. A sibling's edges include its position: at x 18 with width 36, its right
    // edge is 54.
    const bool parent = target == item_->parentItem();
    const double ox = parent ? 0 : target->x();
    const double oy = parent ? 0 : target->y();
    switch (edge) {
    case Left:
        return ox;
    case Right:
        return ox + target->width();
    case HCenter:
        return ox + luHalf(target->width());
    case Top:
        return oy;
    case Bottom:
        return oy + target->height();
    case VCenter:
        return oy + luHalf(target->height());
    case Baseline:
        return oy + target->baselineOffset();
    default:
        return 0;
    }
}

bool LuAnchors::placeOnAxis(const Axis& a)
{
    // References of unused lines are empty, so each is read only under its bit in used_.
    const Ref& s = refs_[slotOf(a.start)];
    const Ref& e = refs_[slotOf(a.end)];
    const Ref& c = refs_[slotOf(a.center)];
    // Two lines determine the extent, one line just the position. Start 0 with margin 18 and end
    // 480 with margin 10 give position 18 and extent 470 - 18 = 452. With a centre line the extent
    // is twice the distance from the centre to the given edge.
    if (used_ & a.start) {
        const double start = edgePos(s.target, s.edge) + a.startMargin;
        if (used_ & a.end)
            (item_->*a.setExtent)((edgePos(e.target, e.edge) - a.endMargin) - start);
        else if (used_ & a.center)
            (item_->*a.setExtent)(2 * ((edgePos(c.target, c.edge) + a.centerOffset) - start));
        (item_->*a.setPos)(start);
    } else if (used_ & a.end) {
        const double end = edgePos(e.target, e.edge) - a.endMargin;
        // The extent must be set before the position, which is worked out from the extent read
        // back from the item.
        if (used_ & a.center) (item_->*a.setExtent)(2 * (end - (edgePos(c.target, c.edge) + a.centerOffset)));
        (item_->*a.setPos)(end - (item_->*a.extent)());
    } else if (used_ & a.center) {
        (item_->*a.setPos)(edgePos(c.target, c.edge) - luHalf((item_->*a.extent)()) + a.centerOffset);
    } else {
        return false;
    }
    return true;
}

void LuAnchors::updateHorizontal()
{
    if (!enabled_ || fill_ || centerIn_ || !(used_ & kHorizontal)) return;
    // Horizontal and vertical passes count their depth separately, so a horizontal pass that sets
    // off a vertical one is not taken for a loop.
    UpdateScope scope(hDepth_, busy_);
    if (!scope.ok()) {
        warn(L"Possible anchor loop detected on horizontal anchor.");
        return;
    }
    placeOnAxis({Left, Right, HCenter, leftMargin_, rightMargin_, hCenterOffset_, &LuGraphicsItem::width,
                 &LuGraphicsItem::setWidth, &LuGraphicsItem::setX});
}

void LuAnchors::updateVertical()
{
    if (!enabled_ || fill_ || centerIn_ || !(used_ & kVertical)) return;
    UpdateScope scope(vDepth_, busy_);
    if (!scope.ok()) {
        warn(L"Possible anchor loop detected on vertical anchor.");
        return;
    }
    const bool placed = placeOnAxis({Top, Bottom, VCenter, topMargin_, bottomMargin_, vCenterOffset_,
                                     &LuGraphicsItem::height, &LuGraphicsItem::setHeight, &LuGraphicsItem::setY});
    // setLine() never lets the baseline join top, bottom or vcenter, so a baseline item always
    // arrives here unplaced. A target baseline at 30, an own baseline offset of 11 and an extra
    // offset of 1 give y = 20.
    if (!placed && (used_ & Baseline)) {
        const Ref& base = refs_[slotOf(Baseline)];
        item_->setY(edgePos(base.target, base.edge) - item_->baselineOffset() + baselineOffset_);
    }
}

void LuAnchors::applyFill()
{
    if (!enabled_ || !fill_) return;
    UpdateScope scope(fillDepth_, busy_);
    if (!scope.ok()) {
        warn(L"Possible anchor loop detected on fill.");
        return;
    }
    const bool parent = fill_ == item_->parentItem();
    const double x = (parent ? 0 : fill_->x()) + leftMargin_;
    const double y = (parent ? 0 : fill_->y()) + topMargin_;
    // In a 320 x 180 parent, with left margin 32 and the other margins 5, the size becomes 283 x
    // 170 and the position (32, 5).
    item_->setSize(fill_->width() - leftMargin_ - rightMargin_, fill_->height() - topMargin_ - bottomMargin_);
    item_->setPos(x, y);
}

void LuAnchors::applyCenterIn()
{
    if (!enabled_ || !centerIn_ || fill_) return;
    UpdateScope scope(centerDepth_, busy_);
    if (!scope.ok()) {
        warn(L"Possible anchor loop detected on centerIn.");
        return;
    }
    const double cx = edgePos(centerIn_, HCenter);
    const double cy = edgePos(centerIn_, VCenter);
    item_->setPos(cx - luHalf(item_->width()) + hCenterOffset_, cy - luHalf(item_->height()) + vCenterOffset_);
}

// Calls all kinds in turn and relies on their own guards to let the highest-ranking one act. The
// two flags limit the line anchors alone; fill and centre-in set both axes anyway.
void LuAnchors::reapply(bool horizontal, bool vertical)
{
    applyFill();
    applyCenterIn();
    if (horizontal) updateHorizontal();
    if (vertical) updateVertical();
}

// For a target that is being destroyed. Several lines may point to it, so all slots are searched
// and the whole count is erased at once. The item is not moved.
void LuAnchors::forget(LuGraphicsItem* target)
{
    for (Ref& r : refs_) {
        if (r.target == target) {
            // Slots don't store their Line bit, so the bit is found by trying all seven until its
            // slot is this one.
            for (int line = 1; line <= Baseline; line <<= 1)
                if (&refs_[slotOf(line)] == &r) used_ &= ~line;
            r = Ref{};
        }
    }
    if (fill_ == target) fill_ = nullptr;
    if (centerIn_ == target) centerIn_ = nullptr;
    refCounts_.erase(target);
    target->removeDependent(this);
}

void LuAnchors::itemNotify(LuGraphicsItem* item, int mask, const LuRectF& old)
{
    // Handled before the geometry is read. The item's own destruction needs nothing here, since
    // the item owns these anchors.
    if (mask & Destroyed) {
        if (item != item_) forget(item);
        return;
    }
    const LuRectF now = item->geometry();
    const bool xw = !luFuzzyEqual(now.x, old.x) || !luFuzzyEqual(now.width, old.width);
    const bool yh = !luFuzzyEqual(now.y, old.y) || !luFuzzyEqual(now.height, old.height);
    if (item == item_) {
        // The own item was resized by someone else: lines that depend on its size follow.
        if (busy_ || !(mask & Geometry)) return;
        const bool w = !luFuzzyEqual(now.width, old.width);
        const bool h = !luFuzzyEqual(now.height, old.height);
        if (centerIn_ && (w || h)) applyCenterIn();
        if (w) updateHorizontal();
        if (h) updateVertical();
        return;
    }
    if (!refCounts_.count(item)) return;
    const bool isParent = item == item_->parentItem();
    if (mask & Geometry) {
        // A parent that merely moved carries its children along, and their coordinates stay valid.
        // A sibling's move does matter and passes on to reapply().
        if (isParent && luFuzzyEqual(now.width, old.width) && luFuzzyEqual(now.height, old.height)) return;
        reapply(xw, yh);
    } else if ((mask & Position) && !isParent) {
        reapply(xw, yh);
    }
}
