#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "uitoolkit/scene/LuCursor.h"
#include "uitoolkit/scene/LuDefaultHandlers.h"
#include "uitoolkit/scene/LuEventDispatch.h"
#include "uitoolkit/scene/LuEventSignalDispatch.h"
#include "uitoolkit/scene/LuEvents.h"
#include "uitoolkit/scene/LuWidgetEventHandler.h"
#include "uitoolkit/scene/LuGraphicsItem.h"
#include "uitoolkit/scene/LuGraphicsScene.h"

namespace {

// Names each event an item's handler sees, as "<item>:<event class>".
struct Journal {
    std::vector<std::string> lines;
    void add(const LuGraphicsItem* item, const LuEvent* ev)
    {
        lines.push_back(item->name().toStdWString().empty()
                            ? "?"
                            : std::string(item->name().c_str(), item->name().c_str() + item->name().length()));
        std::wstring cls = ev->classRecord()->name.toStdWString();
        lines.back() += ":" + std::string(cls.begin(), cls.end());
    }
    // The lines about hover events only.
    std::vector<std::string> hover() const
    {
        std::vector<std::string> out;
        for (auto& l : lines)
            if (l.find("Hover") != std::string::npos) out.push_back(l);
        return out;
    }
    bool has(const std::string& line) const
    {
        for (auto& l : lines)
            if (l == line) return true;
        return false;
    }
    int count(const std::string& line) const
    {
        int n = 0;
        for (auto& l : lines) n += l == line;
        return n;
    }
};

// Records every kind-specific call and accepts the ones it is told to.
class JournalHandler : public LuDefaultItemEventHandler {
public:
    explicit JournalHandler(Journal* j, bool acceptMouse = true) : j_(j), acceptMouse_(acceptMouse) {}
    void mouseDownEvent(LuGraphicsItem* i, LuMouseEvent* e) override { note(i, e, acceptMouse_); }
    void mouseUpEvent(LuGraphicsItem* i, LuMouseEvent* e) override { note(i, e, acceptMouse_); }
    void mouseMoveEvent(LuGraphicsItem* i, LuMouseMoveEvent* e) override { note(i, e, acceptMouse_); }
    void mouseClickedEvent(LuGraphicsItem* i, LuMouseEvent* e) override
    {
        lastItemPos = e->itemPos;
        lastDepth = e->parentDepth;
        note(i, e, acceptMouse_);
    }
    void keyDownEvent(LuGraphicsItem* i, LuKeyEvent* e) override { note(i, e, true); }
    void hoverEnterEvent(LuGraphicsItem* i, LuEvent* e) override { note(i, e, true); }
    void hoverLeaveEvent(LuGraphicsItem* i, LuEvent* e) override { note(i, e, true); }
    void focusInEvent(LuGraphicsItem* i, LuEvent* e) override { note(i, e, true); }
    void focusOutEvent(LuGraphicsItem* i, LuEvent* e) override { note(i, e, true); }
    LuPointF lastItemPos;
    int lastDepth = -1;

private:
    void note(LuGraphicsItem* i, LuEvent* e, bool accept)
    {
        j_->add(i, e);
        if (accept) e->accept();
    }
    Journal* j_;
    bool acceptMouse_;
};

class Events : public ::testing::Test {
protected:
    LuGraphicsItem* item(LuGraphicsItem* parent, const wchar_t* name, LuRectF r, bool handler = true,
                         uint32_t buttons = LuGraphicsItem::LeftButton)
    {
        auto* i = parent ? new LuGraphicsItem(parent) : new LuGraphicsItem(&scene_);
        i->setName(name);
        i->setRect(r);
        i->setAcceptedMouseButtons(buttons);
        if (handler) i->setEventHandler(new JournalHandler(&journal_));
        return i;
    }
    template <class E>
    bool mouse(double x, double y, uint32_t button = LuGraphicsItem::LeftButton)
    {
        E ev;
        ev.button = button;
        ev.windowPos = LuPointF{x, y};
        return luSendEvent(nullptr, nullptr, &scene_, LuTransform(), &ev);
    }
    bool move(double x, double y) { return mouse<LuMouseMoveEvent>(x, y, 0); }
    bool key(uint32_t vk, uint32_t modifiers = 0)
    {
        LuKeyDownEvent ev;
        ev.virtualKey = vk;
        ev.modifiers = modifiers;
        return luSendEvent(nullptr, nullptr, &scene_, LuTransform(), &ev);
    }
    LuGraphicsScene scene_;
    Journal journal_;
};

TEST_F(Events, ClickNeedsReleaseOnThePressedItem)
{
    auto* root = item(nullptr, L"root", {0, 0, 200, 100});
    auto* button = item(root, L"button", {10, 10, 50, 30});
    (void)button;
    mouse<LuMouseDownEvent>(20, 20);
    EXPECT_EQ(scene_.mouseGrabberItem(), button);
    move(150, 50);
    mouse<LuMouseUpEvent>(150, 50);
    EXPECT_TRUE(journal_.has("button:LuMouseUpEvent")); // the grabber gets the release
    EXPECT_FALSE(journal_.has("button:LuMouseClickedEvent"));
    EXPECT_FALSE(journal_.has("root:LuMouseClickedEvent"));
    EXPECT_EQ(scene_.mouseGrabberItem(), nullptr);
    journal_.lines.clear();
    mouse<LuMouseDownEvent>(20, 20);
    move(150, 50);
    move(30, 25); // back onto the button before the release
    mouse<LuMouseUpEvent>(30, 25);
    EXPECT_EQ(journal_.count("button:LuMouseClickedEvent"), 1);
    EXPECT_EQ(journal_.count("button:LuMouseMoveEvent"), 2); // moves go to the grabber, also off it
    // The other button does not click an item that accepts only the left one.
    journal_.lines.clear();
    mouse<LuMouseDownEvent>(20, 20, LuGraphicsItem::RightButton);
    mouse<LuMouseUpEvent>(20, 20, LuGraphicsItem::RightButton);
    EXPECT_TRUE(journal_.lines.empty());
}

TEST_F(Events, ItemWithoutHandlerPassesMouseEventsToItsParent)
{
    auto* parent = item(nullptr, L"parent", {100, 100, 100, 100});
    auto* child = item(parent, L"child", {10, 10, 20, 20}, /*handler=*/false);
    mouse<LuMouseDownEvent>(115, 115);
    EXPECT_EQ(scene_.mouseGrabberItem(), child);
    mouse<LuMouseUpEvent>(115, 115);
    EXPECT_TRUE(journal_.has("parent:LuMouseDownEvent"));
    EXPECT_TRUE(journal_.has("parent:LuMouseClickedEvent"));
    auto* h = static_cast<JournalHandler*>(parent->eventHandler());
    EXPECT_EQ(h->lastDepth, 1);
    EXPECT_EQ(h->lastItemPos, (LuPointF{15, 15})); // mapped into the parent
    // A handler that does not take bubbling events is passed over.
    journal_.lines.clear();
    parent->eventHandler()->setHandlerFlag(LuEventHandler::TakesBubbling, false);
    mouse<LuMouseDownEvent>(115, 115);
    mouse<LuMouseUpEvent>(115, 115);
    EXPECT_TRUE(journal_.lines.empty());
}

TEST_F(Events, DisabledOrHiddenItemsGetNoMouseEvents)
{
    auto* root = item(nullptr, L"root", {0, 0, 100, 100}, true, 0);
    auto* ok = item(root, L"ok", {10, 10, 30, 30});
    ok->setEnabled(false);
    mouse<LuMouseDownEvent>(20, 20);
    mouse<LuMouseUpEvent>(20, 20);
    EXPECT_FALSE(journal_.has("ok:LuMouseClickedEvent"));
    EXPECT_FALSE(journal_.has("root:LuMouseClickedEvent")); // root does not accept the button
    ok->setEnabled(true);
    mouse<LuMouseDownEvent>(20, 20);
    mouse<LuMouseUpEvent>(20, 20);
    EXPECT_TRUE(journal_.has("ok:LuMouseClickedEvent"));
}

TEST_F(Events, HoverFollowsTheTree)
{
    auto* a = item(nullptr, L"a", {0, 0, 100, 100});
    auto* child = item(a, L"child", {10, 10, 20, 20});
    auto* plain = item(a, L"plain", {50, 50, 20, 20}); // does not accept hover
    auto* b = item(nullptr, L"b", {200, 0, 50, 50});
    for (LuGraphicsItem* i : {a, child, b}) i->setFlag(LuGraphicsItem::ItemAcceptsHoverEvents);
    (void)plain;
    move(15, 15);
    EXPECT_EQ(journal_.hover(), (std::vector<std::string>{"a:LuHoverEnterEvent", "child:LuHoverEnterEvent"}));
    EXPECT_EQ(scene_.hoverStack(), (std::vector<LuGraphicsItem*>{a, child}));
    journal_.lines.clear();
    move(5, 5); // from the child to its parent
    EXPECT_EQ(journal_.hover(), (std::vector<std::string>{"child:LuHoverLeaveEvent"}));
    EXPECT_EQ(scene_.hoverItem(), a);
    journal_.lines.clear();
    move(55, 55); // over an item that takes no hover: the parent stays hovered
    EXPECT_TRUE(journal_.hover().empty());
    move(210, 10); // into another tree
    EXPECT_EQ(journal_.hover(), (std::vector<std::string>{"a:LuHoverLeaveEvent", "b:LuHoverEnterEvent"}));
    journal_.lines.clear();
    LuMouseLeaveEvent leave;
    luSendEvent(nullptr, nullptr, &scene_, LuTransform(), &leave);
    EXPECT_EQ(journal_.hover(), (std::vector<std::string>{"b:LuHoverLeaveEvent"}));
    EXPECT_TRUE(scene_.hoverStack().empty());
}

TEST_F(Events, HoverWaitsWhileTheMouseIsGrabbed)
{
    auto* a = item(nullptr, L"a", {0, 0, 50, 50});
    auto* b = item(nullptr, L"b", {100, 0, 50, 50});
    a->setFlag(LuGraphicsItem::ItemAcceptsHoverEvents);
    b->setFlag(LuGraphicsItem::ItemAcceptsHoverEvents);
    move(10, 10);
    mouse<LuMouseDownEvent>(10, 10);
    journal_.lines.clear();
    move(110, 10);
    EXPECT_FALSE(journal_.has("b:LuHoverEnterEvent"));
    mouse<LuMouseUpEvent>(110, 10); // the release recomputes it
    EXPECT_TRUE(journal_.has("a:LuHoverLeaveEvent"));
    EXPECT_TRUE(journal_.has("b:LuHoverEnterEvent"));
}

TEST_F(Events, PressMovesTheFocus)
{
    auto* root = item(nullptr, L"root", {0, 0, 300, 100}, true, 0);
    auto* edit = item(root, L"edit", {0, 0, 50, 50});
    auto* other = item(root, L"other", {100, 0, 50, 50});
    auto* noClick = item(root, L"noclick", {200, 0, 50, 50});
    for (LuGraphicsItem* i : {edit, other, noClick}) i->setFlag(LuGraphicsItem::ItemIsFocusable);
    edit->setFocusPolicy(LuGraphicsItem::ClickFocus);
    other->setFocusPolicy(LuGraphicsItem::ClickFocus);
    mouse<LuMouseDownEvent>(10, 10);
    EXPECT_EQ(scene_.focusItem(), edit);
    EXPECT_TRUE(journal_.has("edit:LuFocusInEvent"));
    mouse<LuMouseUpEvent>(10, 10);
    journal_.lines.clear();
    mouse<LuMouseDownEvent>(110, 10);
    EXPECT_EQ(scene_.focusItem(), other);
    EXPECT_EQ(journal_.lines[0], "edit:LuFocusOutEvent");
    EXPECT_EQ(journal_.lines[1], "other:LuFocusInEvent");
    mouse<LuMouseUpEvent>(110, 10);
    mouse<LuMouseDownEvent>(210, 10); // focusable, but not by click: the focus is cleared
    EXPECT_EQ(scene_.focusItem(), nullptr);
    mouse<LuMouseUpEvent>(210, 10);
    scene_.setFocusItem(edit);
    scene_.setSceneFlag(LuGraphicsScene::KeepsFocusItem, true);
    mouse<LuMouseDownEvent>(280, 80);
    EXPECT_EQ(scene_.focusItem(), edit);
    mouse<LuMouseUpEvent>(280, 80);
    // An item above that ends the click-focus search keeps the focus from reaching below it.
    scene_.setSceneFlag(LuGraphicsScene::KeepsFocusItem, false);
    auto* cover = item(root, L"cover", {100, 0, 50, 50}, false, 0);
    cover->setFlag(LuGraphicsItem::ItemStopsClickFocus);
    mouse<LuMouseDownEvent>(110, 10);
    EXPECT_EQ(scene_.focusItem(), nullptr);
}

TEST_F(Events, TabMovesTheFocusAndKeysGoToTheFocusItem)
{
    auto* root = item(nullptr, L"root", {0, 0, 300, 100});
    auto* a = item(root, L"a", {0, 0, 10, 10});
    auto* b = item(root, L"b", {20, 0, 10, 10});
    auto* c = item(root, L"c", {40, 0, 10, 10});
    for (LuGraphicsItem* i : {a, b, c}) i->setFlag(LuGraphicsItem::ItemIsFocusable);
    b->setEnabled(false);
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_EQ(scene_.focusItem(), a);
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_EQ(scene_.focusItem(), c); // the disabled one is skipped
    EXPECT_TRUE(key(VK_TAB));
    EXPECT_EQ(scene_.focusItem(), a); // wraps
    EXPECT_TRUE(key(VK_TAB, LuMouseEvent::ShiftModifier));
    EXPECT_EQ(scene_.focusItem(), c);
    journal_.lines.clear();
    key(VK_TAB, LuMouseEvent::ControlModifier); // not a focus move: delivered to the item
    EXPECT_EQ(scene_.focusItem(), c);
    EXPECT_EQ(journal_.lines, (std::vector<std::string>{"c:LuKeyDownEvent"}));
    // Without its own handler the focus item passes keys to its parent.
    c->setEventHandler(nullptr);
    journal_.lines.clear();
    EXPECT_TRUE(key('A'));
    EXPECT_EQ(journal_.lines, (std::vector<std::string>{"root:LuKeyDownEvent"}));
}

TEST_F(Events, CallbacksRunInOrderBeforeTheDefault)
{
    auto* target = item(nullptr, L"t", {0, 0, 10, 10});
    std::vector<int> order;
    LuEventHandler* h = target->eventHandler();
    h->connect<LuKeyDownEvent>([&](LuRttiObject* owner, LuEvent*) {
        EXPECT_EQ(owner, target);
        order.push_back(1);
    });
    h->connect<LuKeyDownEvent>([&](LuRttiObject*, LuEvent* e) {
        order.push_back(2);
        if (static_cast<LuKeyEvent*>(e)->virtualKey == 'S') e->accept();
    });
    h->connect<LuKeyDownEvent>([&](LuRttiObject*, LuEvent*) { order.push_back(3); });
    scene_.setFocusItem(target);
    key('X');
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(journal_.has("t:LuKeyDownEvent")); // nobody accepted: the default ran
    order.clear();
    journal_.lines.clear();
    key('S');
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(journal_.lines.empty());
}

TEST_F(Events, ViewAndSceneHandlersComeFirstAndTheSceneHearsAcceptance)
{
    auto* target = item(nullptr, L"t", {0, 0, 10, 10});
    scene_.setFocusItem(target);
    std::vector<LuEvent*> told;
    scene_.eventHandler()->connect<LuEventAcceptedEvent>(
        [&](LuRttiObject*, LuEvent* e) { told.push_back(static_cast<LuEventAcceptedEvent*>(e)->accepted); });
    LuDefaultViewEventHandler view;
    LuKeyDownEvent k;
    k.virtualKey = 'Q';
    EXPECT_TRUE(luSendEvent(&view, &view, &scene_, LuTransform(), &k));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], &k);
    view.connect<LuKeyDownEvent>([](LuRttiObject*, LuEvent* e) { e->accept(); });
    LuKeyDownEvent k2;
    EXPECT_TRUE(luSendEvent(&view, &view, &scene_, LuTransform(), &k2));
    EXPECT_EQ(k2.target, &view);
    EXPECT_EQ(told.size(), 1u); // stopped at the view
    // Nobody accepts a window event: dropped.
    LuWindowEvent w;
    w.message = 1224;
    EXPECT_FALSE(luSendEvent(&view, &view, &scene_, LuTransform(), &w));
}

TEST_F(Events, DownwardsEventsVisitChildrenInPaintingOrder)
{
    auto* root = item(nullptr, L"root", {0, 0, 10, 10});
    auto* first = item(root, L"first", {0, 0, 10, 10});
    auto* second = item(root, L"second", {0, 0, 10, 10});
    auto* deep = item(first, L"deep", {0, 0, 10, 10});
    first->setZValue(1); // painted after `second`
    std::vector<std::string> seen;
    for (LuGraphicsItem* i : {root, first, second, deep}) {
        i->eventHandler()->setHandlerFlag(LuEventHandler::TakesFromParents, true);
        i->eventHandler()->connect<LuWidgetEvent>([&seen, i](LuRttiObject*, LuEvent*) {
            seen.push_back(std::string(i->name().c_str(), i->name().c_str() + i->name().length()));
        });
    }
    second->eventHandler()->setHandlerFlag(LuEventHandler::TakesFromParents, false);
    LuWidgetEvent ev;
    ev.setDownwards(true);
    EXPECT_FALSE(luSendToItem(root, &ev));
    EXPECT_EQ(seen, (std::vector<std::string>{"root", "first", "deep"}));
}

TEST_F(Events, ClickedHandlerMayDestroyTheItem)
{
    auto* root = item(nullptr, L"root", {0, 0, 100, 100});
    auto* button = item(root, L"button", {10, 10, 20, 20});
    button->eventHandler()->connect<LuMouseClickedEvent>([](LuRttiObject* owner, LuEvent* e) {
        e->accept();
        delete static_cast<LuGraphicsItem*>(owner);
    });
    mouse<LuMouseDownEvent>(15, 15);
    mouse<LuMouseUpEvent>(15, 15);
    EXPECT_TRUE(root->childItems().empty());
    EXPECT_EQ(scene_.mouseGrabberItem(), nullptr);
}

TEST_F(Events, CallbackMayDestroyTheItemWithoutAccepting)
{
    auto* root = item(nullptr, L"root", {0, 0, 100, 100});
    auto* button = item(root, L"button", {10, 10, 20, 20});
    button->eventHandler()->connect<LuMouseClickedEvent>(
        [](LuRttiObject* owner, LuEvent*) { delete static_cast<LuGraphicsItem*>(owner); });
    mouse<LuMouseDownEvent>(15, 15);
    mouse<LuMouseUpEvent>(15, 15); // the destroyed handler's default must not run
    EXPECT_TRUE(root->childItems().empty());
    EXPECT_FALSE(journal_.has("button:LuMouseClickedEvent"));
}

TEST(EventClasses, RegisteredWithSequentialIds)
{
    const LuClassRecord* records[] = {
        LuEvent::staticClass(),           LuMouseDownEvent::staticClass(), LuMouseClickedEvent::staticClass(),
        LuHoverEnterEvent::staticClass(), LuResizeEvent::staticClass(),    LuWindowEvent::staticClass(),
        LuCheckBoxEvent::staticClass()};
    std::set<uint32_t> ids;
    for (const LuClassRecord* r : records) {
        EXPECT_LT(r->id, 0x10000u) << "a counter value, not a tag";
        EXPECT_EQ(LuClassRegistry::instance().findById(r->id), r);
        EXPECT_EQ(LuClassRegistry::instance().findByName(r->name), r);
        ids.insert(r->id);
    }
    EXPECT_EQ(ids.size(), std::size(records));
    EXPECT_TRUE(luInherits(LuNcHitTestEvent::staticClass(), LuWinEventBase::staticClass()));
    LuNcHitTestEvent hit;
    EXPECT_EQ(hit.result, 2);
}

// --- Signals and the widget handler ---

class Receiver : public LuRttiObject {
public:
    void onClicked(LuMouseClickedEvent* e)
    {
        ++clicks;
        if (accept) e->accept();
    }
    void onAny(LuEvent*) { ++any; }
    void onPress(LuMouseDownEvent* e)
    {
        ++presses;
        e->accept();
    }
    int clicks = 0, any = 0, presses = 0;
    bool accept = false;
};

TEST(Signals, DestroyedReceiversAreSkipped)
{
    LuEventSignalDispatch signals;
    auto* gone = new Receiver();
    Receiver alive;
    signals.connect<LuMouseClickedEvent>(gone, &Receiver::onClicked);
    signals.connect<LuMouseClickedEvent>(&alive, &Receiver::onClicked);
    signals.connect<LuMouseClickedEvent>(&alive, &Receiver::onAny);
    LuMouseClickedEvent click;
    signals.dispatch(&click);
    EXPECT_EQ(gone->clicks, 1);
    EXPECT_EQ(alive.clicks, 1);
    EXPECT_EQ(alive.any, 1);
    delete gone;
    LuMouseClickedEvent again;
    signals.dispatch(&again); // must not touch the destroyed receiver
    EXPECT_EQ(alive.clicks, 2);
    LuMouseDownEvent other;
    signals.dispatch(&other);
    EXPECT_EQ(alive.any, 2); // another class: no slot runs
    signals.disconnect(&alive);
    EXPECT_EQ(signals.slotCount(LuMouseClickedEvent::staticClass()), 1u); // the dead slot stays, harmless
}

// A frame item stand-in that records its state properties.
class StateFrame : public LuGraphicsItem {
public:
    void setProperty(const LuString& name, const LuVariant& v) override
    {
        std::wstring n = name.toStdWString();
        log.push_back(std::string(n.begin(), n.end()) + (v.toBool() ? "=1" : "=0"));
    }
    std::vector<std::string> log;
};

TEST(WidgetHandler, SignalsFirstThenPressedAndHoverStates)
{
    LuGraphicsScene scene;
    auto* widget = new LuGraphicsItem(&scene);
    widget->setRect({0, 0, 40, 20});
    widget->setAcceptedMouseButtons(LuGraphicsItem::LeftButton);
    widget->setFlag(LuGraphicsItem::ItemAcceptsHoverEvents);
    auto* handler = new LuWidgetEventHandler();
    widget->setEventHandler(handler);
    auto* frame = new StateFrame();
    frame->setParentItem(widget);
    handler->setFrameItem(frame);
    Receiver window;
    handler->signals()->connect<LuMouseClickedEvent>(&window, &Receiver::onClicked);

    LuCursor::instance().clearOverrides();
    LuMouseMoveEvent mv;
    mv.windowPos = {5, 5};
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &mv);
    EXPECT_EQ(LuCursor::instance().currentShape(), LuCursor::Hand);
    LuMouseDownEvent down;
    down.button = LuGraphicsItem::LeftButton;
    down.windowPos = {5, 5};
    EXPECT_TRUE(luSendEvent(nullptr, nullptr, &scene, LuTransform(), &down));
    LuMouseUpEvent up;
    up.button = LuGraphicsItem::LeftButton;
    up.windowPos = {5, 5};
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &up);
    EXPECT_EQ(window.clicks, 1);
    EXPECT_EQ(frame->log, (std::vector<std::string>{"hover=1", "pressed=1", "pressed=0"}));
    // A receiver that accepts a press keeps the default from running.
    frame->log.clear();
    handler->signals()->connect<LuMouseDownEvent>(&window, &Receiver::onPress);
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &down);
    EXPECT_EQ(window.presses, 1);
    EXPECT_TRUE(frame->log.empty());
    scene.setMouseGrabberItem(nullptr);
    LuMouseMoveEvent away;
    away.windowPos = {100, 100};
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &away);
    EXPECT_EQ(frame->log, (std::vector<std::string>{"hover=0"}));
    EXPECT_EQ(LuCursor::instance().currentShape(), LuCursor::Arrow);
    widget->setEnabled(false);
    EXPECT_EQ(frame->log.back(), "enabled=0");
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &mv); // hover on a disabled widget
    EXPECT_EQ(LuCursor::instance().currentShape(), LuCursor::Arrow);
    delete widget;
}

class Closer : public LuRttiObject {
public:
    void onClicked(LuMouseClickedEvent*)
    {
        ++calls;
        delete widget; // like a window closing itself from its button, without accepting
        widget = nullptr;
    }
    LuGraphicsItem* widget = nullptr;
    int calls = 0;
};

TEST(WidgetHandler, ReceiverMayDestroyTheWidget)
{
    LuGraphicsScene scene;
    auto* widget = new LuGraphicsItem(&scene);
    widget->setRect({0, 0, 40, 20});
    widget->setAcceptedMouseButtons(LuGraphicsItem::LeftButton);
    auto* handler = new LuWidgetEventHandler();
    widget->setEventHandler(handler);
    Closer first, second;
    first.widget = widget;
    handler->signals()->connect<LuMouseClickedEvent>(&first, &Closer::onClicked);
    handler->signals()->connect<LuMouseClickedEvent>(&second, &Closer::onClicked);
    LuMouseDownEvent down;
    down.button = LuGraphicsItem::LeftButton;
    down.windowPos = {5, 5};
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &down);
    LuMouseUpEvent up;
    up.button = LuGraphicsItem::LeftButton;
    up.windowPos = {5, 5};
    luSendEvent(nullptr, nullptr, &scene, LuTransform(), &up);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0); // the signals went with the widget
    EXPECT_TRUE(scene.topLevelItems().empty());
}

TEST(Cursor, NumbersMapToSystemCursorsAndOverridesStack)
{
    struct Case {
        int shape;
        LPCWSTR id;
    } cases[] = {{0, IDC_ARROW},        {1, IDC_UPARROW}, {2, IDC_CROSS},    {3, IDC_WAIT},     {4, IDC_IBEAM},
                 {5, IDC_SIZENS},       {6, IDC_SIZEWE},  {7, IDC_SIZENESW}, {8, IDC_SIZENWSE}, {9, IDC_SIZEALL},
                 {10, IDC_ARROW},       {12, IDC_ARROW},  {13, IDC_HAND},    {14, IDC_NO},      {15, IDC_HELP},
                 {16, IDC_APPSTARTING}, {17, IDC_ARROW},  {-1, IDC_ARROW}};
    for (const Case& c : cases) EXPECT_EQ(LuCursor::systemCursorId(c.shape), c.id) << c.shape;
    LuCursor& cur = LuCursor::instance();
    cur.clearOverrides();
    cur.setShape(LuCursor::IBeam);
    cur.setOverride(LuCursor::Hand);
    cur.setOverride(LuCursor::Wait);
    EXPECT_EQ(cur.currentShape(), LuCursor::Wait);
    cur.restoreOverride();
    EXPECT_EQ(cur.currentShape(), LuCursor::Hand);
    cur.restoreOverride();
    cur.restoreOverride(); // nothing left to restore
    EXPECT_EQ(cur.currentShape(), LuCursor::IBeam);
    cur.setShape(LuCursor::Arrow);
}

} // namespace
