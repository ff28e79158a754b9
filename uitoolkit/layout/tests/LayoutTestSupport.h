// Shared fixture of the layout tests: a scene, items by name and size, and the warnings the
// toolkit writes while a test runs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uitoolkit/core/LuDebug.h"
#include "uitoolkit/layout/LuAnchors.h"
#include "uitoolkit/layout/LuPositioner.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { old_ = luSetDebugSink(&LayoutTest::collect, this); }
    void TearDown() override { luSetDebugSink(old_.sink, old_.context); }

    LuGraphicsItem* item(LuGraphicsItem* parent, const wchar_t* name, double w = 0, double h = 0)
    {
        auto* i = parent ? new LuGraphicsItem(parent) : new LuGraphicsItem(&scene_);
        i->setName(name);
        i->setSize(w, h);
        return i;
    }
    // Position relative to `ancestor` (the item's origin mapped up the tree).
    static LuRectF rectIn(const LuGraphicsItem* i, const LuGraphicsItem* ancestor)
    {
        double x = 0, y = 0;
        for (const LuGraphicsItem* p = i; p && p != ancestor; p = p->parentItem()) {
            x += p->x();
            y += p->y();
        }
        return LuRectF{x, y, i->width(), i->height()};
    }
    int warningCount(const std::string& text) const
    {
        int n = 0;
        for (auto& w : warnings) n += w == text;
        return n;
    }

    LuGraphicsScene scene_;
    std::vector<std::string> warnings;

private:
    static void collect(const wchar_t* text, void* self)
    {
        std::wstring w(text);
        static_cast<LayoutTest*>(self)->warnings.push_back(std::string(w.begin(), w.end()));
    }
    LuDebugSinkEntry old_;
};

inline std::ostream& operator<<(std::ostream& os, const LuRectF& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
