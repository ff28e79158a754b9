// The cursor service: the toolkit's cursor numbers, the system cursor each loads, the current
// shape and a stack of overrides (setting one replaces the shown cursor, restoring goes back
// to the previous one).
#pragma once
#include <windows.h>

#include <vector>

#include "uitoolkit/core/LuRtti.h"

class LuCursor : public LuRttiObject {
    LU_DECLARE_CLASS(LuCursor)
    enum Shape : int {
        Arrow = 0,
        UpArrow = 1,
        Cross = 2,
        Wait = 3,
        IBeam = 4,
        SizeNS = 5,
        SizeWE = 6,
        SizeNESW = 7,
        SizeNWSE = 8,
        SizeAll = 9,
        Hand = 13,
        No = 14,
        Help = 15,
        AppStarting = 16,
    };

    // The system cursor resource of a toolkit cursor number (the arrow for unknown numbers).
    static LPCWSTR systemCursorId(int shape);

    static LuCursor& instance();
    // The base shape shown when no override is active.
    void setShape(int shape);
    void setOverride(int shape);
    // Drops the latest override (does nothing without one).
    void restoreOverride();
    // The shape shown now.
    int currentShape() const { return overrides_.empty() ? shape_ : overrides_.back(); }
    void clearOverrides();

private:
    void apply() const;
    int shape_ = Arrow;
    std::vector<int> overrides_;
};
