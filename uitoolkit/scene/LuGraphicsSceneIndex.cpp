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

std::vector<LuGraphicsItem*> LuGraphicsSceneLinearIndex::itemsAt(const LuGraphicsScene* scene,
                                                                 const LuPointF& scenePos) const
{
    // Painting order without recursion; what a parent clips away cannot be hit, so the
    // children of an item that clips them are looked at only where the point is inside it.
    std::vector<LuGraphicsItem*> out;
    const std::vector<LuGraphicsItem*>& tops = scene->topLevelItems();
    std::vector<LuGraphicsItem*> stack(tops.rbegin(), tops.rend());
    while (!stack.empty()) {
        LuGraphicsItem* item = stack.back();
        stack.pop_back();
        if (!item->isVisible()) continue;
        const bool inside = item->paintedRect().contains(item->mapFromScene(scenePos));
        if (inside) out.push_back(item);
        if (!inside && item->hasFlag(LuGraphicsItem::ItemClipsChildrenToShape)) continue;
        const std::vector<LuGraphicsItem*>& kids = item->childItems();
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    std::reverse(out.begin(), out.end());
    return out;
}
