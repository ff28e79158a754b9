// The scene's index for hit tests. The linear index keeps a plain list of the scene's items
// and answers by walking the tree in painting order.
#pragma once
#include <vector>

#include "uitoolkit/core/LuGeometry.h"
#include "uitoolkit/core/LuRtti.h"

class LuGraphicsItem;
class LuGraphicsScene;

class LuGraphicsSceneIndex : public LuRttiObject {
    LU_DECLARE_CLASS(LuGraphicsSceneIndex)
    virtual void addItem(LuGraphicsItem* item) = 0;
    virtual void removeItem(LuGraphicsItem* item) = 0;
    // Items under a scene point, topmost first: visible (with their ancestors) and holding the
    // point in their painted extent.
    virtual std::vector<LuGraphicsItem*> itemsAt(const LuGraphicsScene* scene, const LuPointF& scenePos) const = 0;
    virtual size_t itemCount() const = 0;
};

class LuGraphicsSceneLinearIndex : public LuGraphicsSceneIndex {
    LU_DECLARE_CLASS(LuGraphicsSceneLinearIndex)
    void addItem(LuGraphicsItem* item) override;
    void removeItem(LuGraphicsItem* item) override;
    std::vector<LuGraphicsItem*> itemsAt(const LuGraphicsScene* scene, const LuPointF& scenePos) const override;
    size_t itemCount() const override { return items_.size(); }
    const std::vector<LuGraphicsItem*>& items() const { return items_; }

private:
    std::vector<LuGraphicsItem*> items_;
};
