// Diverters: a fresh flap is open on both sides; the sides follow the owner;
// every write keeps the interface's, the diverter's and the body's flags
// equal, also after a reset and after a snapshot read; contacts are
// reported once per ball.
#include "tests/elements/target_panel_support.h"

#include "logic/blocks/resource_owner.h"
#include "physics/diverter.h"
#include "table/elements/diverter.h"

#include <gtest/gtest.h>

namespace {
// Two owners share one diverter through separate interfaces, which lets the tests set one mode
// against the other. Both states are described as TRUE so that a flap found open cannot owe it to
// the description. Only di reports contacts to the probe.
const char* const Body = R"(    mode = create(0, "mode")
    other = create(0, "other")
    d = create(1, "d")
    di = create(2, "di")
    dj = create(2, "dj")
    p_contact = create(3, "contact")
    d.geometry = "flap"
    d.State0 = TRUE
    d.State1 = TRUE
    di.Owner = mode
    di.Resource = d
    dj.Owner = other
    dj.Resource = d
    di.connect(contact, p_contact, contact)
)";

// Without the node there is no "flap" geometry to attach to, which gives the tests a diverter that
// has no body.
struct DiverterRig : Elem2Engine {
    explicit DiverterRig(bool withNode = true) {
        if (withNode)
            addBoxNode("flap", elem2At({0, 0, 0}), {-0.002f, -0.04f, -0.01f}, {0.002f, 0.0f, 0.01f});
        EXPECT_TRUE(load(elem2Description({"ResourceOwner", "Diverter", "DiverterInterface", "Elem2Probe"}, Body)));
    }
    GLDiverter& d() { return object<GLDiverter>("d"); }
    DiverterInterface& di() { return object<DiverterInterface>("di"); }
    // "interface/state/body" per side, e.g. "110 000".
    std::string sides() {
        // Only di is read, never dj. "111 100" therefore means that side 1 is open in the diverter
        // and the body while di still holds its own wish to block it.
        std::string s;
        for (int side = 0; side < 2; ++side) {
            s += side ? " " : "";
            s += (side ? di().Blocked1 : di().Blocked0) ? '1' : '0';
            s += (side ? d().State1 : d().State0) ? '1' : '0';
            s += (side ? d().body->blockSide1 : d().body->blockSide0) ? '1' : '0';
        }
        return s;
    }
};
} // namespace

// The description asks for two blocked sides, so the zeros show that loading ends with the flap
// open.
TEST(DiverterElement, AFreshFlapIsOpenWhateverTheDescriptionSays) {
    DiverterRig r;
    ASSERT_NE(r.d().body, nullptr);
    EXPECT_EQ(r.d().body->blockSide0, 0);
    EXPECT_EQ(r.d().body->blockSide1, 0);
    EXPECT_FLOAT_EQ(r.d().body->mass, 0.01f);
    EXPECT_EQ(r.d().body->friction[1], 3.0f);
}

TEST(DiverterElement, SidesFollowTheOwnerAndKeepTheThreeCopiesEqual) {
    DiverterRig r;
    struct Step {
        const char* action;
        const char* sides;
    };
    // One rig runs through all the rows, so each row starts from the sides the row before it left.
    // A row moved or inserted changes what the later ones should expect.
    const Step steps[] = {
        {"side0_Block", "000 000"},  // owner not running: ignored
        {"activate", "000 000"},
        {"side0_Block", "111 000"},
        {"side1_Block", "111 111"},
        {"pause", "111 111"},
        {"side1_Open", "111 111"},   // paused: ignored
        {"other.side1_Open", "111 100"}, // another mode writes the diverter
        {"resume", "111 111"},       // the resumed mode's sides are in force again
        {"other.side0_Open", "100 111"},
        {"pause+release", "100 111"}, // a releasing pause leaves the sides too
        {"resume", "111 111"},
        {"deactivate", "111 111"},   // stopping leaves them as they are
        {"side0_Open", "111 111"},   // and the stopped mode cannot change them
        {"activate", "111 111"},
        {"reset", "000 000"},        // a reset opens both, whatever the owner
        {"side1_Block", "000 111"},  // the reset's refresh does not stop the owner
    };
    for (const Step& s : steps) {
        std::string a = s.action;
        if (a == "activate") {
            // Both modes start together, because the later "other." rows need dj's owner to be
            // running.
            r.call("mode", "activate");
            r.call("other", "activate");
        } else if (a == "deactivate") {
            r.call("mode", "deactivate");
        } else if (a == "pause" || a == "pause+release") {
            // The argument is true only for "pause+release"; the same branch serves both kinds of
            // pause.
            r.object<GLResourceOwner>("mode").pause(a == "pause+release");
        } else if (a == "resume") {
            r.object<GLResourceOwner>("mode").resume();
        } else if (a == "reset") {
            // The sides are compared after the mode has been activated again, so the row also
            // shows that this activation does not bring back the blocks from before the reset.
            r.resetPass();
            r.call("mode", "activate");
        } else if (a.rfind("other.", 0) == 0) {
            // Cuts off the six characters of "other.", so "other.side1_Open" calls side1_Open on
            // dj.
            r.call("dj", a.substr(6).c_str());
        } else {
            r.call("di", s.action);
        }
        EXPECT_EQ(r.sides(), s.sides) << a;
    }
}

TEST(DiverterElement, ASnapshotReadPutsTheRestoredStatesIntoTheBody) {
    DiverterRig r;
    r.call("mode", "activate");
    r.call("di", "side0_Block");
    std::vector<Qd::u8> saved;
    ASSERT_TRUE(r.saveState(saved));
    // Both sides are turned round after the save, so "111 000" can only come from the restore, and
    // its third digits show that the body was updated along with the states.
    r.call("di", "side0_Open");
    r.call("di", "side1_Block");
    EXPECT_EQ(r.sides(), "000 111");
    ASSERT_TRUE(r.restoreState(saved));
    EXPECT_EQ(r.sides(), "111 000");
}

TEST(DiverterElement, ContactsAreReportedOncePerBallWhileProcessingIsOn) {
    DiverterRig r;
    Physics::Ball& a = r.addBall({1, 1, 1});
    Physics::Ball& b = r.addBall({2, 1, 1});
    // Writes a contact straight into the body's list with just the ball, body and normal velocity
    // filled in; the balls themselves stay well away from the flap.
    auto put = [&](Physics::Ball& ball, float v) {
        Physics::Contact c;
        c.ball = &ball;
        c.body = r.d().body;
        c.normalVelocity = v;
        r.d().body->contacts.append(c);
    };
    auto frameWith = [&](std::initializer_list<std::pair<Physics::Ball*, float>> contacts) {
        // The frames run without physics, so the list is emptied by hand; otherwise the contacts
        // of the last call would be counted again.
        r.d().body->contacts.clear();
        for (auto& c : contacts)
            put(*c.first, c.second);
        r.frames(1, 1.0f / 240.0f, false);
    };
    r.call("mode", "activate");
    frameWith({{&a, 1.0f}});
    EXPECT_EQ(elem2Trace(), "") << "processing is off";
    r.call("di", "setOn");
    // Ball a touches with 0.5, 0.9 and 0.9, ball b with 0.2 and 0.1. One report per ball is
    // expected, carrying its largest value, 0.9 and 0.2, in the order in which the balls first
    // appear.
    frameWith({{&a, 0.5f}, {&b, 0.2f}, {&a, 0.9f}, {&a, 0.9f}, {&b, 0.1f}});
    EXPECT_EQ(elem2Trace(), "2 contact ball 0 v 0.9\n2 contact ball 1 v 0.2\n");
    r.call("di", "setOff");
    frameWith({{&a, 1.0f}});
    // The trace is cumulative, so the same text as before means that this frame added nothing.
    EXPECT_EQ(elem2Trace(), "2 contact ball 0 v 0.9\n2 contact ball 1 v 0.2\n");
}

// With no body to write to, the interface and the diverter must still agree, and the frame,
// snapshot and reset paths must all run through.
TEST(DiverterElement, WithoutABodyEveryPathLeavesTheFlagsConsistent) {
    DiverterRig r(false);
    EXPECT_EQ(r.d().body, nullptr);
    r.call("mode", "activate");
    r.call("di", "side0_Block");
    r.call("di", "setOn");
    r.frames(1, 1.0f / 240.0f, false);
    EXPECT_EQ(r.d().State0, 1);
    EXPECT_EQ(r.di().Blocked0, 1);
    std::vector<Qd::u8> saved;
    ASSERT_TRUE(r.saveState(saved));
    EXPECT_TRUE(r.restoreState(saved));
    r.resetPass();
    EXPECT_EQ(r.d().State0, 0);
}
