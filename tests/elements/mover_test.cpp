// Object movers and showers: numbered members up to the instance size,
// moves by local or world matrix, visibility per position, the owner's pause
// and resume, indices outside the positions, the size limit, and
// skipHotseat across a hot-seat swap of the logic state.
#include "tests/elements/target_panel_support.h"

#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "table/elements/object_mover.h"

#include <gtest/gtest.h>

namespace {
const char* const Body = R"(    mode = create(0, "mode")
    m = create(1, "m")
    mi = create(2, "mi")
    s = create(3, "s")
    si = create(4, "si")
    m.geometry = "moved"
    m.position_00 = "p0"
    m.position_01 = "p1"
    m.visible_02 = FALSE
    m.default = 1
    mi.Owner = mode
    mi.Resource = m
    s.geometry = "shown"
    s.defaultVisible = FALSE
    si.Owner = mode
    si.Resource = s
)";

struct MoverRig : Elem2Engine {
    explicit MoverRig(const char* moverType = "ObjectMover3", const char* extra = "") {
        addNode("moved", elem2At({9, 9, 9}));
        addNode("p0", elem2At({1, 0, 0}));
        addNode("p1", elem2At({0, 2, 0}));
        node("p1").world = elem2At({5, 5, 5}); // a parent moves it in the world
        addNode("shown", elem2At({0, 0, 0}));
        EXPECT_TRUE(load(elem2Description(
            {"ResourceOwner", moverType, "ObjectMoverInterface", "ObjectShower", "ObjectShowerInterdace"},
            std::string(Body) + extra)));
    }
    ObjectMover& m() { return object<ObjectMover>("m"); }
    ObjectShower& s() { return object<ObjectShower>("s"); }
    GLResourceOwner& mode() { return object<GLResourceOwner>("mode"); }
    float movedX() { return node("moved").local.m[3][0]; }
    bool movedShown() { return node("moved").visible; }
};
} // namespace

TEST(ObjectMoverElement, TheSizeSuffixGivesExactlyThatManyNumberedMembers) {
    MoverRig r;
    EXPECT_EQ(r.m().instanceSize, 3);
    EXPECT_EQ(r.m().positionCount, 3);
    std::string text = r.m().toText();
    for (const char* n : {"position_00", "position_01", "position_02", "visible_00", "visible_02"})
        EXPECT_NE(text.find(std::string(n) + " = "), std::string::npos) << n;
    EXPECT_EQ(text.find("position_03"), std::string::npos);
    EXPECT_EQ(text.find("visible_03"), std::string::npos);
    // The reset pass moved it to "default" (1).
    EXPECT_EQ(r.m().Pos, 1);
}

TEST(ObjectMoverElement, MovesTakeTheLocalOrTheWorldMatrixAndThePositionsVisibility) {
    MoverRig r;
    r.call("mode", "activate");
    r.callInt("mi", "move", 0);
    EXPECT_EQ(r.m().Pos, 0);
    EXPECT_EQ(r.movedX(), 1.0f);
    EXPECT_TRUE(r.movedShown());
    // Position 2 has no node: Pos and the transform stay, visibility applies.
    r.callInt("mi", "move", 2);
    EXPECT_EQ(r.m().Pos, 0);
    EXPECT_EQ(r.movedX(), 1.0f);
    EXPECT_FALSE(r.movedShown());
    // The low 32 bits of the value: 2^32 + 1 is position 1.
    r.callInt("mi", "move", (Qd::s64(1) << 32) + 1);
    EXPECT_EQ(r.m().Pos, 1);
    EXPECT_EQ(r.node("moved").local.m[3][1], 2.0f) << "the position node's local matrix";
    EXPECT_TRUE(r.movedShown());
    r.m().moveLocaly = 0;
    r.callInt("mi", "move", 1);
    EXPECT_EQ(r.node("moved").world.m[3][0], 5.0f) << "the position node's world matrix";
}

TEST(ObjectMoverElement, IndicesOutsideThePositionsAreIgnored) {
    MoverRig r;
    r.call("mode", "activate");
    r.callInt("mi", "move", 0);
    for (Qd::s64 v : {Qd::s64(-1), Qd::s64(3), Qd::s64(32), Qd::s64(0x7fffffff), Qd::s64(0xffffffff)}) {
        r.callInt("mi", "move", v);
        EXPECT_EQ(r.m().Pos, 0) << v;
        EXPECT_TRUE(r.movedShown()) << v;
    }
    // A resume with nothing remembered passes -1: nothing moves.
    r.object<ObjectMoverInterface>("mi").rememberedIndex = -1;
    r.mode().pause(false);
    r.object<ObjectMoverInterface>("mi").rememberedIndex = -1;
    r.mode().resume();
    EXPECT_EQ(r.m().Pos, 0);
    // Pos read back from a snapshot outside the positions moves nothing.
    r.m().Pos = 40;
    r.m().afterSnapshotRead();
    EXPECT_EQ(r.movedX(), 1.0f);
}

TEST(ObjectMoverElement, AMoverOfMoreThanThirtyTwoPositionsIsRefusedAtLoad) {
    struct Log : GLLogSink {
        std::string lines;
        void write(const char* l) override { lines += std::string(l) + "\n"; }
    } log;
    GLLogSink* previous = glSetLogSink(&log);
    {
        MoverRig r("ObjectMover33");
        EXPECT_EQ(r.findObject("m"), nullptr);
        EXPECT_NE(log.lines.find("at most 32 positions"), std::string::npos) << log.lines;
    }
    {
        MoverRig r("ObjectMover32");
        ASSERT_NE(r.findObject("m"), nullptr);
        EXPECT_EQ(r.m().positionCount, 32);
    }
    glSetLogSink(previous);
}

TEST(ObjectMoverElement, TheInterfacesFollowTheirOwner) {
    MoverRig r;
    struct Step {
        const char* action;
        Qd::s32 pos;
        bool shown;
    };
    // Pos of the mover, Visible of the shower after each step.
    const Step steps[] = {
        {"move 0", 1, false},  // owner not running: nothing
        {"show", 1, false},
        {"activate", 1, false},
        {"move 0", 0, false},
        {"show", 0, true},
        {"pause", 0, true},
        {"move 1", 0, true},   // paused: ignored
        {"other 1", 1, true},  // another mode moves the object meanwhile
        {"other hide", 1, false},
        {"resume", 0, true},   // the mode gets its own position and visibility back
        {"pause+release", 0, true},
        {"resume", 0, true},
        {"deactivate", 0, true},
        {"move 1", 0, true},
    };
    for (const Step& s : steps) {
        std::string a = s.action;
        if (a == "activate" || a == "deactivate")
            r.call("mode", s.action);
        else if (a == "pause")
            r.mode().pause(false);
        else if (a == "pause+release")
            r.mode().pause(true);
        else if (a == "resume")
            r.mode().resume();
        else if (a == "other 1")
            r.m().moveTo(1);
        else if (a == "other hide")
            r.s().setVisible(false);
        else if (a.rfind("move ", 0) == 0)
            r.callInt("mi", "move", std::stoll(a.substr(5)));
        else
            r.call("si", s.action);
        EXPECT_EQ(r.m().Pos, s.pos) << a;
        EXPECT_EQ(r.s().Visible != 0, s.shown) << a;
        EXPECT_EQ(r.node("shown").visible, s.shown) << a;
    }
}

TEST(ObjectShowerElement, TheResetTakesDefaultVisibleAndAResumeAfterItShows) {
    MoverRig r;
    EXPECT_EQ(r.s().Visible, 0);
    EXPECT_FALSE(r.node("shown").visible);
    // Nothing remembered since the reset: the resume shows the node.
    r.call("mode", "activate");
    r.object<ObjectShowerInterface>("si").onOwnerResume();
    EXPECT_TRUE(r.node("shown").visible);
}

TEST(ObjectMoverElement, SkipHotseatKeepsAMoverOutOfThePlayersStates) {
    for (bool skip : {false, true}) {
        MoverRig r("ObjectMover3", skip ? "    m.skipHotseat = TRUE\n    s.skipHotseat = TRUE\n" : "");
        r.hotseat = true;
        r.call("mode", "activate");
        // Player 1 leaves the mover at 0, player 2 takes over and moves it to 1.
        r.callInt("mi", "move", 0);
        r.call("si", "show");
        std::vector<Qd::u8> player1, player2;
        ASSERT_TRUE(r.saveState(player1));
        r.callInt("mi", "move", 1);
        r.call("si", "hide");
        ASSERT_TRUE(r.saveState(player2));
        // Swap back to player 1.
        ASSERT_TRUE(r.restoreState(player1));
        EXPECT_EQ(r.m().Pos, skip ? 1 : 0) << skip;
        EXPECT_EQ(r.node("moved").local.m[3][1], skip ? 2.0f : 0.0f) << "the scene follows the state";
        EXPECT_EQ(r.s().Visible != 0, !skip) << skip;
        EXPECT_EQ(r.node("shown").visible, !skip) << skip;
    }
}
