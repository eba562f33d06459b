// The menu tree: building through the Focus routing blocks, navigation with
// wrap, menus, item folders, messages and questions, and the menu root's
// opening, closing and key routing.
#include "tests/service/service_support.h"

#include <gtest/gtest.h>

namespace {
// The order matters: create in the scripts takes an index into this list, counted from 0. A new
// type belongs at the end, or the numbers in treeLogic have to change with it.
const std::vector<std::string> Types = {"OperatorMenu", "GUIMenu", "GUIEntry", "ReplicatorFocus", "GUIDebugGate",
                                        "CaseFOCUS", "GUIItemFolder", "GUIFolderElement", "GUIQuestion",
                                        "GUIMessage", "Font", "IntNumber"};

// A root menu "root" with five children through a replicator (outputs 1, 2,
// 5 and a debug gate on 3, a case block on 4): a, b, e, folder, ask.
std::string treeLogic(const std::string& extra = "") {
    // Signal numbers on the replicator decide the order of the children, not the order of
    // creation: e is created before folder but hangs on Signal5, after the case block on Signal4.
    // The signals that the tests look for are wired to the sink. The extra text is appended last,
    // so a test can set properties such as root.default or msg.MinTime on objects that already
    // exist.
    return serviceLogic(Types, R"(    font = create(10, "font")
    a = create(2, "a")
    b = create(2, "b")
    hidden = create(2, "hidden")
    e = create(2, "e")
    folder = create(6, "folder")
    i1 = create(7, "i1")
    i2 = create(7, "i2")
    i3 = create(7, "i3")
    ask = create(8, "ask")
    msg = create(9, "msg")
    root = create(1, "root")
    rep = create(3, "rep")
    gate = create(4, "gate")
    sel = create(5, "sel")
    frep = create(3, "frep")
    menu = create(0, "menu")
    menu.font = font
    root.tag = "ROOT"
    root.EntryName = "MAIN"
    a.EntryName = "ALPHA"
    b.EntryName = "BETA"
    e.EntryName = "ECHO"
    folder.tag = "F"
    folder.EntryName = "FOLDER"
    ask.Line1 = "SURE"
    ask.TrueTxt = "YES"
    ask.FalseTxt = "NO"
    msg.Line1 = "HELLO"
    msg.Line3 = "WORLD"
    msg.MaxTime = 0.5
    menu.connect(Childs, root, parent)
    root.connect(Childs, rep, input)
    rep.connect(Signal1, a, parent)
    rep.connect(Signal2, b, parent)
    rep.connect(Signal3, gate, focus)
    gate.connect(send, hidden, parent)
    rep.connect(Signal4, sel, input)
    sel.connect(Signal1, folder, parent)
    rep.connect(Signal5, e, parent)
    rep.connect(Signal6, ask, parent)
    rep.connect(Signal7, msg, parent)
    folder.connect(Childs, frep, input)
    frep.connect(Signal1, i1, parent)
    frep.connect(Signal2, i2, parent)
    frep.connect(Signal3, i3, parent)
    sink = create(11, "sink")
    ask.connect(True, sink, add)
    ask.connect(False, sink, add)
    msg.connect(done, sink, add)
    msg.connect(cancel, sink, add)
    menu.connect(needAnExit, sink, add)
)" + extra);
}

// Lists the children in their stored order, which is also the order of their indices. The names
// are copied by length and not up to a terminator.
std::vector<std::string> names(const GUIParent& p) {
    std::vector<std::string> out;
    for (GUIParent* c : p.children)
        out.emplace_back(c->name.text, static_cast<size_t>(c->name.length));
    return out;
}
} // namespace

TEST(MenuTree, BuiltInConnectionOrderThroughTheRoutingBlocks) {
    ServiceTable t(treeLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* root = t.as<GUIMenu>("root");
    EXPECT_EQ(names(t.menu()), std::vector<std::string>{"root"});
    // The debug gate hides its element; the case block forwards on output 1
    // before any case was picked; the indices stay consecutive.
    EXPECT_EQ(names(*root), (std::vector<std::string>{"a", "b", "folder", "e", "ask", "msg"}));
    // The gate did not pass the focus on, so the element was never given a parent.
    EXPECT_EQ(t.as<GUIElement>("hidden")->parentElement, nullptr);
    EXPECT_EQ(names(*t.as<GUIMenu>("folder")), (std::vector<std::string>{"i1", "i2", "i3"}));
    EXPECT_EQ(t.as<GUIElement>("i2")->parentElement, t.object("folder"));
    // The trace shows the tree built depth first inside the menu's start.
    const std::string trace = t.takeTrace();
    // The replicator passes on the focus it received, FOCUS[root], and not one of its own. That is
    // how a child behind a routing block gets the menu page as its parent.
    EXPECT_NE(trace.find("menu Childs FOCUS[menu]\nroot Childs FOCUS[root]\nrep Signal1 FOCUS[root]\n"),
              std::string::npos)
        << trace;
}

TEST(MenuTree, NavigationWrapsAndMenusEnterTheirSelection) {
    ServiceTable t(treeLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* root = t.as<GUIMenu>("root");
    // Starting the table builds the tree but opens no page; that takes openOperatorMenu.
    EXPECT_FALSE(t.menu().hasOpenPage());
    t.table().openOperatorMenu();
    ASSERT_TRUE(t.menu().hasOpenPage());
    EXPECT_EQ(t.menu().focused, root);
    t.key('l');
    // The root has six children, so the selection runs from 0 to 5. On a menu page the keys change
    // the selection while the focus stays on the page.
    EXPECT_EQ(root->selected, 5) << "left on the first child selects the last";
    t.key('r');
    EXPECT_EQ(root->selected, 0) << "right on the last selects the first";
    // Two steps from index 0 reach index 2, the folder, which enter then opens.
    t.key('r');
    t.key('r');
    t.key('e');
    // Entering the item folder gives its selected item the focus.
    EXPECT_EQ(t.menu().focused, t.object("i1"));
    t.key('l');
    // In an item folder the left and right keys move the focus itself, unlike on the root page,
    // where only the selection moves.
    EXPECT_EQ(t.menu().focused, t.object("i3")) << "left on the first item focuses the last";
    t.key('r');
    EXPECT_EQ(t.menu().focused, t.object("i1"));
    t.key('b');
    EXPECT_EQ(t.menu().focused, root) << "back on an item focuses the folder's parent";
    // The root page has no page above it to return to, so back makes the menu signal needAnExit
    // instead.
    t.key('b');
    EXPECT_NE(t.takeTrace().find("menu needAnExit void"), std::string::npos);
}

// With six children the valid defaults are 0 to 5. "6" is the first index past the end and "-1"
// lies below the range; like "None", they leave the selection as it was.
TEST(MenuTree, DefaultChildIsUsedOnlyWhenItNamesAChild) {
    struct Case {
        const char* value;
        Qd::s32 before, after;
    } cases[] = {{"2", 4, 2}, {"None", 4, 4}, {"6", 4, 4}, {"-1", 3, 3}};
    for (const Case& c : cases) {
        ServiceTable t(treeLogic(std::string("    root.default = ") + c.value + "\n"));
        ASSERT_TRUE(t.loaded()) << t.table().loadError();
        t.start();
        auto* root = t.as<GUIMenu>("root");
        // The selection is set to something other than the default's value, so that a default
        // taken over by setFocus shows as a change.
        root->selected = c.before;
        root->setFocus();
        EXPECT_EQ(root->selected, c.after) << c.value;
    }
}

TEST(MenuTree, QuestionAnswersAndRefusals) {
    ServiceTable t(treeLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* root = t.as<GUIMenu>("root");
    auto* ask = t.as<GUIQuestion>("ask");
    t.table().openOperatorMenu();
    // Index 4 is the question in the root's list of children.
    root->selected = 4;
    // Back answers False without regard to the selection. The plain "e" gives True although the
    // case before it ended on False, so each entry starts again on True. In "rr" the second step
    // to the right is refused and nothing is answered.
    struct Case {
        const char* keys;
        bool lastAccepted;
        const char* answer;
    } cases[] = {{"b", true, "False"}, {"le", true, "False"}, {"e", true, "True"}, {"rr", false, nullptr}};
    for (const Case& c : cases) {
        root->onEnter();
        ASSERT_EQ(t.menu().focused, ask);
        t.takeTrace();
        bool accepted = false;
        // Calls the handlers directly instead of sending keys, because their return value,
        // accepted or refused, is what is tested. Only the result of the last key is kept.
        for (const char* k = c.keys; *k; ++k)
            accepted = *k == 'b' ? ask->onBack() : *k == 'l' ? ask->onLeft() : *k == 'r' ? ask->onRight() : ask->onEnter();
        EXPECT_EQ(accepted, c.lastAccepted) << c.keys;
        const std::string trace = t.takeTrace();
        if (c.answer) {
            EXPECT_EQ(trace, std::string("ask ") + c.answer + " void\n") << c.keys;
            EXPECT_EQ(t.menu().focused, root) << "the answer gives the focus back";
        } else {
            EXPECT_EQ(trace, "") << c.keys;
            // The refused keys leave the question open, so it is answered here to give the focus
            // back to the root.
            ask->onEnter();
        }
    }
}

TEST(MenuTree, MessageWaitsForItsMinimumAndReturnsAfterItsMaximum) {
    // The times fit 240 frames a second: the minimum of 0.25 s is 60 frames and the maximum of 0.5
    // s, set in treeLogic, is 120.
    ServiceTable t(treeLogic("    msg.MinTime = 0.25\n"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* root = t.as<GUIMenu>("root");
    auto* msg = t.as<GUIMessage>("msg");
    t.table().openOperatorMenu();
    root->selected = 5;
    t.key('e');
    ASSERT_EQ(t.menu().focused, msg);
    // Only Line1 and Line3 have text. The gap at Line2 is not closed up, so the count of 2 is not
    // the index of the last line in use.
    EXPECT_EQ(msg->lineCount, 2) << "lines are counted, not packed";
    EXPECT_FALSE(msg->onEnter()) << "refused before the minimum time";
    t.frames(61);
    EXPECT_TRUE(msg->onLeft());
    EXPECT_EQ(t.menu().focused, root);
    // Leaving by a key signals cancel, while running into the maximum time signals done, as
    // checked at the end.
    EXPECT_NE(t.takeTrace().find("msg cancel void"), std::string::npos);
    t.key('e');
    // 118 frames stay just under the maximum and 4 more go past it, so the pair brackets the
    // moment of return.
    t.frames(118);
    EXPECT_EQ(t.menu().focused, msg);
    t.frames(4);
    EXPECT_EQ(t.menu().focused, root) << "returned in the first frame past the maximum";
    EXPECT_NE(t.takeTrace().find("msg done void"), std::string::npos);
}

TEST(OperatorMenu, OpensOnlyWithARootPageAndEndResetsTheTable) {
    ServiceTable empty(serviceLogic({"OperatorMenu"}, "    menu = create(0, \"menu\")\n"));
    ASSERT_TRUE(empty.loaded()) << empty.table().loadError();
    empty.start();
    empty.table().openOperatorMenu();
    EXPECT_FALSE(empty.menu().hasOpenPage()) << "no root page: the menu stays closed";
    // Ending a menu that never had a page must work too, and so must the frame after it.
    empty.call("menu", "end");
    empty.frames(1);

    ServiceTable t(treeLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    // Ending a closed menu must not switch the table into menu input.
    t.call("menu", "end");
    EXPECT_EQ(t.table().playTable->menuInputMode, 0);
    bool on = true;
    t.call("menu", "DMD_size_Small", &on);
    EXPECT_EQ(t.play().dotMatrixSize, 3) << "closed: the display functions do nothing";
    t.table().openOperatorMenu();
    EXPECT_EQ(t.table().playTable->menuInputMode, 1);
    t.call("menu", "DMD_size_Small", &on);
    EXPECT_EQ(t.play().dotMatrixSize, 1);
    t.call("menu", "DMD_Position_bottomRight", &on);
    EXPECT_EQ(t.play().dotMatrixPosition, 4);
    t.call("menu", "DMD_Position_Center", &on);
    EXPECT_EQ(t.play().dotMatrixPosition, -1);
    t.frames(3);
    // No frame runs between this call and the checks, so closing the page, dropping the focus and
    // the reset must all be finished when it returns.
    t.call("menu", "end");
    EXPECT_FALSE(t.menu().hasOpenPage());
    EXPECT_EQ(t.menu().focused, nullptr);
    EXPECT_EQ(t.table().playTable->menuInputMode, 0) << "the reset pass ran";
}

TEST(OperatorMenu, KeysRestartTheCounterAndTheStickMovesOncePerPush) {
    ServiceTable t(treeLogic());
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* root = t.as<GUIMenu>("root");
    t.table().openOperatorMenu();
    t.frames(10);
    EXPECT_EQ(t.menu().frameCounter, 10);
    // The push moves the selection and sets the counter back in its first frame. The frames that
    // follow only count, so it reads 5 and not 15.
    t.pad().stick(1.0f);
    t.frames(5);
    EXPECT_EQ(root->selected, 1) << "held to the right: one move";
    EXPECT_EQ(t.menu().frameCounter, 5);
    // Easing back to half way is enough to make the next push count; the stick need not return to
    // the centre.
    t.pad().stick(0.5f);
    t.frames(1);
    t.pad().stick(0.95f);
    t.frames(1);
    EXPECT_EQ(root->selected, 2);
    // Swinging straight to the other side counts as a new push, with no frame near the centre in
    // between.
    t.pad().stick(-0.95f);
    t.frames(1);
    EXPECT_EQ(root->selected, 1);
    // Both a refused key (right on a plain folder element) and an accepted
    // one restart the counter.
    t.pad().stick(0.0f);
    t.frames(7);
    // hidden has no parent and no neighbours, so it refuses the key and the focus must stay on it.
    // After the 7 frames above the counter would be past 7 without a restart; it reads 1 because
    // the frame of the key is counted.
    t.menu().focused = t.as<GUIParent>("hidden");
    t.key('r');
    EXPECT_EQ(t.menu().frameCounter, 1);
    EXPECT_EQ(t.menu().focused, t.object("hidden"));
}
