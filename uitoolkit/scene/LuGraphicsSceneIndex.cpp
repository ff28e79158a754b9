/*
 * Finds the items under a scene point by testing each against its own painted extent during a tree
 * walk; the flat list kept beside it serves registration and counting and has no part in the
 * answer.
 */
#include "uitoolkit/scene/LuGraphicsSceneIndex.h"

#include <algorithm>

#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

LU_IMPLEMENT_ABSTRACT_CLASS(LuGraphicsSceneIndex, LuRttiObject, luTag('L', 'u', 'S', 'I'))
LU_IMPLEMENT_CLASS(LuGraphicsSceneLinearIndex, LuGraphicsSceneIndex, luTag('L', 'u', 'S', 'L'))

void LuGraphicsSceneLinearIndex::addItem(LuGraphicsItem* item)
{
    items_.push_back(item);
}

void LuGraphicsSceneLinearIndex::removeItem(LuGraphicsItem* item)
{
    // Removal from the back is the common case (children die last first).
    for (size_t i = items_.size(); i-- > 0;) {
        if (items_[i] == item) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

namespace {
void collect(LuGraphicsItem* item, const LuPointF& p, std::vector<LuGraphicsItem*>& out)
{
    // Leaving before the loop drops the subtree too, so a visible child of a hidden parent is not
    // hit.
    if (!item->isVisible()) return;
    if (item->paintedRect().contains(item->mapFromScene(p))) out.push_back(item);
    // Children are searched even when the parent misses, since they may reach outside it.
    for (LuGraphicsItem* c : item->childItems()) collect(c, p, out);
}
} // namespace

std::vector<LuGraphicsItem*> LuGraphicsSceneLinearIndex::itemsAt(const LuGraphicsScene* scene,
                                                                 const LuPointF& scenePos) const
{
    std::vector<LuGraphicsItem*> out;
    for (LuGraphicsItem* top : scene->topLevelItems()) collect(top, scenePos, out);
    std::reverse(out.begin(), out.end());
    return out;
}
