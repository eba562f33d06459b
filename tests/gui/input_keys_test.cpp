// Key translation (pads and keyboard, repeat timing, swap, sticks, active
// pad, suspend), the keyboard focus dispatchers and the navigation
// controller's moves.
#include "tests/gui/input_fixture.h"

#include <gtest/gtest.h>

using namespace inputtest;
using GUI::sGUIKeyEvent;

namespace {

// Records every key; consumes none.
struct KeyLog : GUI::cGUILayer {
    void Shutdown() override {}
    void Load(Qd::TextureLoadEvents*, cGUIResourceSet&) override {}
    void FinishLoad(GUI::cGUIUploadContext*) override {}
    void Start() override {}
    void Update(float) override {}
    bool IsActive() override { return true; }
    bool AcceptsInput() override { return accepts; }
    bool HandleKey(const sGUIKeyEvent& e) override
    {
        keys.push_back(e);
        return consumes;
    }
    void OrientationChangeBegin() override {}
    bool IsReadyForOrientation() override { return true; }
    void ForceOrientationReady() override {}
    void ApplyOrientation(Qd::s32, Qd::s32) override {}
    void OnMenuRefresh() override {}
    std::vector<sGUIKeyEvent> keys;
    bool accepts = true;
    bool consumes = false;
};

struct Translator : ::testing::Test {
    void SetUp() override { init(); }
    void init()
    {
        t.SetSource(&source);
        t.Init(&holder);
    }
    void step(float dt = 0.1f) { t.Translate(dt, layers, GUI::cGUIOrientation{}); }
    std::vector<Qd::u16> kinds(Qd::s32 key) const
    {
        std::vector<Qd::u16> out;
        for (const sGUIKeyEvent& e : log.keys)
            if (e.key == key)
                out.push_back(e.kind);
        return out;
    }
    InputHolder holder;
    ScriptedSource source;
    GUI::cGUIInputTranslator t;
    KeyLog log;
    std::vector<GUI::cGUILayer*> layers{&log};
};

// Holding A for 1.0 s in steps of 1/128 s (exact in binary).
TEST_F(Translator, HeldKeyPressesOnceThenRepeatsAtShrinkingIntervals)
{
    source.pads[0].buttons = 0x1;
    const float dt = 1.0f / 128.0f;
    std::vector<float> repeats;
    int held = 0;
    for (int u = 1; u <= 128; ++u) {
        size_t before = log.keys.size();
        step(dt);
        for (size_t i = before; i < log.keys.size(); ++i) {
            if (log.keys[i].kind == sGUIKeyEvent::Repeat)
                repeats.push_back(static_cast<float>(u) * dt);
            held += log.keys[i].kind == sGUIKeyEvent::Held;
        }
    }
    std::vector<Qd::u16> a = kinds(0);
    EXPECT_EQ(a.front(), sGUIKeyEvent::Press);
    EXPECT_EQ(std::count(a.begin(), a.end(), sGUIKeyEvent::Press), 1);
    EXPECT_EQ(held, 127); // every step after the press
    // Due 0.5 s after the press (at 1/128 s), then 0.3 and 0.18 s after the
    // step that repeated: each in the first step at or past its time.
    EXPECT_EQ(repeats, (std::vector<float>{65 * dt, 104 * dt, 128 * dt}));
    // Released: nothing more; pressed again: a press.
    source.pads[0].buttons = 0;
    log.keys.clear();
    step();
    EXPECT_TRUE(log.keys.empty());
    source.pads[0].buttons = 0x1;
    step();
    EXPECT_EQ(kinds(0), (std::vector<Qd::u16>{sGUIKeyEvent::Press}));
}

TEST_F(Translator, PadMapSwapSticksAndActivePad)
{
    struct Case {
        const char* what;
        bool swapped;
        Qd::u32 buttons;
        float leftX, leftY, rightX;
        Qd::s32 pad;
        std::vector<Qd::s32> keys; // pressed, in map order
    };
    const std::vector<Case> cases = {
        {"A and B", false, 0x3, 0, 0, 0, 0, {0, 1}},
        {"A and B swapped", true, 0x1, 0, 0, 0, 0, {1}},
        {"B swapped", true, 0x2, 0, 0, 0, 0, {0}},
        {"stick at 0.8 is no direction", false, 0, 0.8f, 0, 0, 0, {}},
        {"stick past 0.8 is right", false, 0, 0.81f, 0, 0, 0, {5}},
        {"stick down and d-pad down are one press", false, 0x10, 0, -0.9f, 0, 0, {4}},
        {"right stick left", false, 0, 0, 0, -0.9f, 0, {28}},
        {"start and stick presses give nothing", false, 0x400 | 0x100 | 0x200, 0, 0, 0, 0, {}},
        {"back, shoulders, order of the map", false, 0x1000 | 0x2000 | 0x4000 | 0x80, 0, 0, 0, 0, {7, 14, 15, 12}},
        {"top bits of the pad word are cleared", false, 0xF0000000u, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        holder.swapped = c.swapped;
        init();
        log.keys.clear();
        source.pads[c.pad] = {};
        source.pads[c.pad].buttons = c.buttons;
        source.pads[c.pad].leftX = c.leftX;
        source.pads[c.pad].leftY = c.leftY;
        source.pads[c.pad].rightX = c.rightX;
        step();
        std::vector<Qd::s32> pressed;
        for (const sGUIKeyEvent& e : log.keys)
            if (e.kind == sGUIKeyEvent::Press)
                pressed.push_back(e.key);
        EXPECT_EQ(pressed, c.keys) << c.what;
        source.pads[c.pad] = {};
    }
}

TEST_F(Translator, ActivePadSuspendAndLayerOrder)
{
    t.SetActivePad(2);
    for (int p = 0; p < 4; ++p)
        source.pads[p].buttons = 0x4;
    step();
    ASSERT_EQ(log.keys.size(), 1u);
    EXPECT_EQ(log.keys[0].source, 2);
    t.SetActivePad(7);
    EXPECT_EQ(t.ActivePad(), -1);
    for (int p = 0; p < 4; ++p)
        source.pads[p].buttons = 0;
    step();
    log.keys.clear();

    // Suspended twice: events resume only after both resumes; the state is tracked.
    t.Suspend();
    t.Suspend();
    source.pads[1].buttons = 0x8;
    step();
    t.Resume();
    step();
    EXPECT_TRUE(log.keys.empty());
    t.Resume();
    step();
    EXPECT_EQ(kinds(3), (std::vector<Qd::u16>{sGUIKeyEvent::Held})); // no second press

    // Highest priority first; a consuming layer ends the delivery, one
    // that does not accept input is skipped.
    KeyLog low, high;
    high.consumes = true;
    std::vector<GUI::cGUILayer*> two{&low, &high};
    source.pads[1].buttons = 0;
    step();
    source.pads[1].buttons = 0x8;
    t.Translate(0.1f, two, GUI::cGUIOrientation{});
    EXPECT_EQ(high.keys.size(), 1u);
    EXPECT_TRUE(low.keys.empty());
    high.accepts = false;
    t.Translate(0.1f, two, GUI::cGUIOrientation{});
    EXPECT_EQ(high.keys.size(), 1u);
    EXPECT_EQ(low.keys.size(), 1u);
}

// Keyboard keys go to the holder's dispatcher, never to the layers.
struct Focusable : GUI::cGUIFocusableKeyboardEventHandler {
    explicit Focusable(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    bool HandleKey(const sGUIKeyEvent& e) override
    {
        keys.push_back(e);
        return consumes;
    }
    // Told only of changes, as the owner-forwarding handlers are.
    void OnFocusGained() override
    {
        if (!focused)
            log->push_back(std::string("+") + name);
        focused = 1;
    }
    void OnFocusLost() override
    {
        if (focused)
            log->push_back(std::string("-") + name);
        focused = 0;
    }
    std::vector<std::string>* log;
    const char* name;
    std::vector<sGUIKeyEvent> keys;
    bool consumes = false;
};

TEST_F(Translator, KeyboardKeysReachTheDispatcherWithTheirOwnRepeat)
{
    std::vector<std::string> focusLog;
    Focusable h(&focusLog, "h");
    holder.keyboard.AddHandler(&h);
    source.keys[13] = true; // Enter
    for (int u = 0; u < 6; ++u)
        step(0.1f);
    ASSERT_FALSE(h.keys.empty());
    EXPECT_EQ(h.keys[0].source, sGUIKeyEvent::kKeyboardSource);
    EXPECT_EQ(h.keys[0].key, GUI::kGUIKeyboardEnter);
    EXPECT_EQ(h.keys[0].kind, sGUIKeyEvent::Press);
    std::vector<Qd::u16> k;
    for (const sGUIKeyEvent& e : h.keys)
        k.push_back(e.kind);
    // Steps at 0.1 .. 0.6: press, held x4, then the repeat at 0.6 and its held.
    EXPECT_EQ(k, (std::vector<Qd::u16>{0, 2, 2, 2, 2, 1, 2}));
    EXPECT_TRUE(log.keys.empty());
    // Suspended: dropped.
    h.keys.clear();
    t.Suspend();
    step();
    EXPECT_TRUE(h.keys.empty());
    t.Resume();
    holder.keyboard.RemoveHandler(&h);
}

TEST(KeyboardDispatcher, TabMovesFocusAndWrapsOnlyAtTheRoot)
{
    std::vector<std::string> log;
    GUI::cGUIFocusableKeyboardEventDispatcher root;
    Focusable h1(&log, "h1"), h2(&log, "h2");
    root.AddHandler(&h1);
    root.AddHandler(&h2);
    EXPECT_EQ(log, (std::vector<std::string>{"+h1"}));
    sGUIKeyEvent tab;
    tab.key = GUI::kGUIKeyboardTab;
    tab.source = sGUIKeyEvent::kKeyboardSource;
    EXPECT_TRUE(root.HandleKey(tab));
    EXPECT_EQ(root.focusedHandler, &h2);
    EXPECT_TRUE(root.HandleKey(tab)); // wraps
    EXPECT_EQ(root.focusedHandler, &h1);
    tab.kind = sGUIKeyEvent::Held;
    EXPECT_FALSE(root.HandleKey(tab));
    tab.kind = sGUIKeyEvent::Press;
    // A handler that consumes Tab keeps the focus.
    h1.consumes = true;
    EXPECT_TRUE(root.HandleKey(tab));
    EXPECT_EQ(root.focusedHandler, &h1);
    h1.consumes = false;

    // Nested: at the end of its list it answers false while its parent has another handler.
    log.clear();
    GUI::cGUIFocusableKeyboardEventDispatcher outer, inner;
    Focusable a(&log, "a"), b(&log, "b"), c(&log, "c");
    inner.AddHandler(&a);
    inner.AddHandler(&b);
    outer.AddHandler(&inner);
    outer.AddHandler(&c);
    EXPECT_TRUE(inner.IsActive());
    EXPECT_EQ(log, (std::vector<std::string>{"+a"}));
    EXPECT_TRUE(outer.HandleKey(tab)); // a -> b inside
    EXPECT_EQ(inner.focusedHandler, &b);
    EXPECT_TRUE(outer.HandleKey(tab)); // inner at its end -> c
    EXPECT_EQ(outer.focusedHandler, &c);
    EXPECT_FALSE(inner.IsActive());
    EXPECT_EQ(inner.focusedHandler, nullptr);
    // c asks for focus back to a: the inner dispatcher is focused first.
    log.clear();
    a.RequestFocus();
    EXPECT_EQ(outer.focusedHandler, &inner);
    EXPECT_EQ(inner.focusedHandler, &a);
    EXPECT_EQ(log, (std::vector<std::string>{"-c", "+a"}));

    // Removing the only handler leaves no focus.
    GUI::cGUIFocusableKeyboardEventDispatcher single;
    Focusable only(&log, "only");
    single.AddHandler(&only);
    single.RemoveHandler(&only);
    EXPECT_EQ(single.focusedHandler, nullptr);
    EXPECT_EQ(only.dispatcher, nullptr);
    EXPECT_FALSE(only.focused);
    // Removing the focused one of two passes the focus on.
    root.RemoveHandler(&h1);
    EXPECT_EQ(root.focusedHandler, &h2);
    EXPECT_TRUE(h2.focused);

    // A handler added again (a box taking the keys back while open) is in
    // the ring once: after its one removal no later focus change reaches it.
    GUI::cGUIFocusableKeyboardEventDispatcher ring;
    Focusable stays(&log, "stays"), box(&log, "box");
    ring.AddHandler(&stays);
    ring.AddHandler(&box);
    ring.AddHandler(&box);
    ring.FocusHandler(&box);
    ring.RemoveHandler(&box);
    EXPECT_EQ(ring.handlers, (std::vector<GUI::cGUIFocusableKeyboardEventHandler*>{&stays}));
    EXPECT_EQ(ring.focusedHandler, &stays);
    ring.RemoveHandler(&stays);
    EXPECT_EQ(ring.focusedHandler, nullptr);
}

TEST(KeyboardDispatcher, PlainDispatcherSortsByPriorityAndFindsById)
{
    struct H : GUI::cGUIKeyboardEventHandler {
        H(Qd::s8 p, Qd::u8 id, std::vector<int>* order) : order(order)
        {
            priority = p;
            handlerId = id;
        }
        bool HandleKey(const sGUIKeyEvent&) override
        {
            order->push_back(handlerId);
            return handlerId == 3;
        }
        std::vector<int>* order;
    };
    std::vector<int> order;
    H a(5, 1, &order), b(-2, 2, &order), c(7, 3, &order), d(9, 4, &order);
    GUI::cGUIKeyboardEventDispatcher disp;
    for (H* h : {&a, &b, &c, &d})
        disp.AddHandler(h);
    EXPECT_TRUE(disp.HandleKey(sGUIKeyEvent{}));
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(disp.FindHandler(4), &d);
    EXPECT_EQ(disp.FindHandler(9), nullptr);
    disp.RemoveHandler(9);
    disp.RemoveHandler(1);
    EXPECT_EQ(disp.handlers.size(), 3u);
}

// A node whose focusability a test sets.
struct Node : GUI::cGUINavigationNode {
    bool IsFocusable() override { return focusable; }
    bool IsFocused() override { return focused; }
    bool HandleKey(const sGUIKeyEvent&) override { return false; }
    void OnFocusGained() override { focused = true; }
    void OnFocusLost() override { focused = false; }
    bool focusable = true;
    bool focused = false;
};

TEST(Navigation, MovesSkipAtMostNineLinks)
{
    for (int blocked : {8, 9}) {
        std::vector<Node> chain(static_cast<size_t>(blocked + 2));
        GUI::cGUINavigationController nav;
        InputHolder holder;
        nav.holder = &holder;
        nav.active = 1;
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i].down = &chain[i + 1];
        for (int i = 1; i <= blocked; ++i)
            chain[static_cast<size_t>(i)].focusable = false;
        nav.SetFocus(&chain[0]);
        ASSERT_TRUE(chain[0].focused);
        sGUIKeyEvent down;
        down.key = GUI::kGUIKeyDown;
        bool moved = nav.HandleKey(down);
        EXPECT_EQ(moved, blocked == 8) << blocked;
        EXPECT_EQ(nav.focusedNode, moved ? &chain.back() : &chain[0]);
        EXPECT_EQ(holder.sounds.size(), moved ? 1u : 0u);
        down.kind = sGUIKeyEvent::Held;
        EXPECT_FALSE(nav.HandleKey(down));
    }
}

TEST(Navigation, ValidateFocusFindsAFocusableNeighbourOrClears)
{
    Node a, b, c;
    a.down = &b;
    b.up = &a;
    GUI::cGUINavigationController nav;
    InputHolder holder;
    nav.holder = &holder;
    nav.active = 1;
    nav.defaultNode = &a;
    a.focusable = false;
    nav.SetFocus(&a); // a cannot hold focus: down to b
    EXPECT_EQ(nav.focusedNode, &b);
    EXPECT_TRUE(b.focused);
    b.focusable = false;
    nav.ValidateFocus(&c); // nothing reachable, c is focusable
    EXPECT_EQ(nav.focusedNode, &c);
    c.focusable = false;
    nav.ValidateFocus(&a);
    EXPECT_EQ(nav.focusedNode, nullptr);
    EXPECT_FALSE(c.focused);
    // A navigation sound of its own.
    Node d, e;
    d.right = &e;
    e.soundId = 4;
    nav.SetFocus(&d);
    sGUIKeyEvent right;
    right.key = GUI::kGUIKeyRight;
    EXPECT_TRUE(nav.HandleKey(right));
    EXPECT_EQ(holder.sounds.back(), 4);
}

} // namespace

// A key the menus read from the keyboard that the pad's bindings also put on
// a button (the table's Return as pad A) reaches them once, by the keyboard;
// the button pressed on its own still counts.
TEST_F(Translator, AKeyBoundToAPadButtonReachesTheMenusOnce)
{
    std::vector<std::string> focusLog;
    Focusable h(&focusLog, "h");
    holder.keyboard.AddHandler(&h);
    source.pads[0].connected = true;
    source.keyButtons[13] = 0x1u;
    source.keys[13] = true;
    source.pads[0].buttons = 0x1u;
    step();
    EXPECT_TRUE(kinds(0).empty()) << "no second accept from the pad";
    ASSERT_FALSE(h.keys.empty());
    EXPECT_EQ(h.keys[0].key, GUI::kGUIKeyboardEnter);
    source.keys[13] = false;
    source.pads[0].buttons = 0;
    step();
    source.pads[0].buttons = 0x1u;
    step();
    EXPECT_EQ(kinds(0), (std::vector<Qd::u16>{sGUIKeyEvent::Press}));
    holder.keyboard.RemoveHandler(&h);
}
