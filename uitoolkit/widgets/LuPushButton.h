// A push button: state images on its background frame (normal, hover, pressed, focus,
// disabled), a content item holding an optional icon and an optional text, laid out
// horizontally (icon, then text) or vertically, or with the text alone centred. While the
// left button is down the content moves by the press offset (1, 1).
#pragma once
#include <memory>

#include "uitoolkit/resources/LuGraphicsPixmapItem.h"
#include "uitoolkit/widgets/LuGraphicsSimpleTextItem.h"
#include "uitoolkit/widgets/LuWidgetItem.h"

class LuMouseEvent;

class LuPushButton : public LuWidgetItem {
    LU_DECLARE_CLASS(LuPushButton)
    enum Direction { Horizontal = 1, Vertical = 2 };

    explicit LuPushButton(LuGraphicsItem* parent = nullptr);
    ~LuPushButton() override;

    // State 0; also sets the button's size to the image's size.
    void setNormalImage(const LuImage& image);
    void setNormalImage(const std::wstring& path) { setNormalImage(LuImage::load(path)); }
    // States 1 hover, 2 pressed, 3 focus, 4 disabled.
    void setStateImage(int state, const LuImage& image);
    void setStateImage(int state, const std::wstring& path) { setStateImage(state, LuImage::load(path)); }

    void setText(const LuString& text);
    LuString text() const;
    // Drops the icon and centres the text in the content.
    void setTextOnlyLayout();
    void setIcon(const LuImage& image);
    void setLayoutDirection(int d);
    int layoutDirection() const { return direction_; }

    LuGraphicsItem* contentItem() const { return content_; }
    LuGraphicsSimpleTextItem* textItem() const { return text_; }
    LuGraphicsPixmapItem* iconItem() const { return icon_; }
    bool isDown() const { return down_; }

    void itemChanged(int change, const LuVariant& newValue, const LuVariant& oldValue) override;

private:
    void relayout();
    void onPress(LuMouseEvent* ev);
    void onRelease(LuMouseEvent* ev);

    LuGraphicsItem* content_ = nullptr;
    LuGraphicsPixmapItem* icon_ = nullptr;
    LuGraphicsSimpleTextItem* text_ = nullptr;
    int direction_ = Horizontal;
    bool textOnly_ = false;
    bool down_ = false;
    LuPointF pressOffset_{1.0, 1.0};
    std::unique_ptr<LuItemDependent> textWatcher_; // re-lays out when the text's size changes
};
