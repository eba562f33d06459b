// Buttons: the press sequence with its lamp requests, AutoOut, ignored
// hits, the finished-clip report, and the owner's pause, resume and release.
#include "tests/elements/target_panel_support.h"

#include "logic/blocks/resource_owner.h"
#include "physics/body.h"
#include "table/elements/button.h"
#include "table/elements/collider.h"

#include <gtest/gtest.h>

namespace {
// The numbers given to create index the type list passed to elem2Description: create(3, ...) makes
// an Elem2Probe and create(5, ...) the Button. Reordering that list changes what these lines
// create. Lines that a test appends need the same four-space indent.
const char* const Body = R"(    mode = create(0, "mode")
    col = create(1, "col")
    mech = create(2, "mech")
    lamps = create(3, "lamps")
    handler = create(4, "handler")
    btn = create(5, "btn")
    p_pressed = create(3, "pressed")
    p_state = create(3, "state")
    p_start = create(3, "start")
    p_contact = create(3, "contact")
    col.geometry = "btn_node"
    btn.Owner = mode
    btn.Collider = col
    btn.Mechanics = mech
    btn.Lamps = lamps
    btn.connect(pressed, p_pressed, v)
    btn.connect(mechanicsSate, p_state, i)
    btn.connect(stateChangeStart, p_start, i)
    btn.connect(contact, p_contact, contact)
)";

struct ButtonRig : Elem2Engine {
    explicit ButtonRig(const char* extra = "") {
        // The node goes in before load because the description names it as the collider's
        // geometry.
        addBoxNode("btn_node", elem2At({0, 0, 0}), {-0.01f, 0, -0.01f}, {0.01f, 0.01f, 0.01f});
        EXPECT_TRUE(load(elem2Description(
            {"ResourceOwner", "Collider", "Elem2Mechanics", "Elem2Probe", "Elem2LampHandler", "Button"},
            std::string(Body) + extra)));
        // The box reaches only 0.01 from the origin and both balls stand far outside it, so the
        // button sees just the contacts that frameWith supplies.
        a = &addBall({1, 1, 1});
        b = &addBall({2, 1, 1});
    }
    Button& btn() { return object<Button>("btn"); }
    Elem2Mechanics& mech() { return object<Elem2Mechanics>("mech"); }
    std::vector<std::string>& lampLog() { return object<Elem2LampHandler>("handler").log; }
    // One logic frame whose physics step recorded these contacts.
    void frameWith(std::initializer_list<std::pair<Physics::Ball*, float>> contacts) {
        auto& list = object<GLCollider>("col").body->contacts;
        list.clear();
        for (auto& c : contacts) {
            Physics::Contact k;
            k.ball = c.first;
            k.normalVelocity = c.second;
            list.append(k);
        }
        frames(1, 1.0f / 240.0f, false);
        // Emptied again so that a later frame cannot meet these contacts a second time.
        list.clear();
    }
    // Reading also empties the log, so a call returns just the requests made since the previous
    // call, in order, each followed by "; ".
    std::string lamps() {
        std::string s;
        for (auto& l : lampLog())
            s += l + "; ";
        lampLog().clear();
        return s;
    }
    Physics::Ball* a = nullptr;
    Physics::Ball* b = nullptr;
};
} // namespace

TEST(ButtonElement, ThePressSequence) {
    ButtonRig r;
    // Loading alone registers the lamps, before the owner is activated.
    EXPECT_EQ(r.lamps(), "add lamps; ");
    EXPECT_EQ(r.btn().HitEnabled, 1);
    r.call("mode", "activate");
    r.call("btn", "setOn");
    // Already out: the lamp blinks at once, the move to 0 is announced.
    EXPECT_EQ(elem2Trace(), "0 start 0\n");
    EXPECT_EQ(r.lamps(), "blink lamps; ");
    EXPECT_EQ(r.btn().LampState, 2);
    r.frameWith({});
    // Two balls: one contact each (the stronger of a's), one move, and the
    // press in the next processed frame while the mechanism still moves in.
    r.frameWith({{r.a, 0.3f}, {r.b, 0.2f}, {r.a, 0.5f}});
    // No contact is needed here: the hit was taken in frame 2, and frame 3 only reports it. The
    // number that leads each trace line is the frame.
    r.frameWith({});
    EXPECT_EQ(elem2Trace(), "0 start 0\n"
                            "2 contact ball 0 v 0.5\n"
                            "2 contact ball 1 v 0.2\n"
                            "2 start 1\n"
                            "3 state 1\n"
                            "3 pressed void\n");
    EXPECT_EQ(r.lamps(), "on lamps; ");
    EXPECT_EQ(r.btn().LampState, 1);
    // One press disarms the button. Until the next setOn, neither the mechanism's arrival nor a
    // new contact, even one of 1.0, may produce output.
    EXPECT_FALSE(r.btn().active);
    EXPECT_EQ(r.btn().On, 0);
    // Switched off: the arrival of the clip is not reported to it.
    elem2Trace().clear();
    r.finishMove("mech");
    r.frameWith({{r.a, 1.0f}});
    EXPECT_EQ(elem2Trace(), "");
    // Re-armed: out again, the arrival at 0 blinks the lamp.
    r.call("btn", "setOn");
    // The mechanism's state is its target and reads 0 while it is still travelling. The blink
    // waits for the arrival, which finishMove brings about.
    EXPECT_EQ(r.mech().state, 0);
    r.finishMove("mech");
    EXPECT_EQ(elem2Trace(), "4 start 0\n4 state 0\n");
    EXPECT_EQ(r.lamps(), "blink lamps; ");
}

// The hit sends the mechanism in during frame 1. In frame 2 "start 0" comes before "pressed", so
// whoever receives the press finds the button already armed again.
TEST(ButtonElement, AutoOutReArmsBeforeThePressIsReported) {
    ButtonRig r("    btn.AutoOut = TRUE\n");
    r.call("mode", "activate");
    r.call("btn", "setOn");
    r.frameWith({{r.a, 0.3f}});
    r.frameWith({});
    EXPECT_EQ(elem2Trace(), "0 start 0\n"
                            "1 contact ball 0 v 0.3\n"
                            "1 start 1\n"
                            "2 state 1\n"
                            "2 start 0\n"
                            "2 pressed void\n");
    // "add lamps" is still in the log because nothing has read it since loading. There is no
    // second blink, as the move back to 0 has not arrived yet.
    EXPECT_EQ(r.lamps(), "add lamps; blink lamps; ") << "never steady on";
    EXPECT_TRUE(r.btn().active);
}

TEST(ButtonElement, HitsAreIgnoredWhileMovingInOrUnchecked) {
    struct Case {
        const char* what;
        Qd::s64 state;
        bool moving;
        bool hitCheck;
    };
    // Each row has a single reason to ignore the hit: the first is out but moving, the second
    // rests at 1, the third is out and at rest with checking off.
    const Case cases[] = {
        {"moving", 0, true, true},
        {"in", 1, false, true},
        {"hitCheck false", 0, false, false},
    };
    for (const Case& c : cases) {
        ButtonRig r;
        r.call("mode", "activate");
        r.call("btn", "setOn");
        r.callBool("btn", "hitCheck", c.hitCheck);
        // Written straight into the mechanism, without a request, so the count below stays at the
        // one request that setOn made.
        r.mech().state = c.state;
        r.mech().moving = c.moving;
        elem2Trace().clear();
        r.btn().hit();
        EXPECT_EQ(elem2Trace(), "") << c.what;
        EXPECT_EQ(r.mech().requests.size(), 1u) << c.what;
    }
}

TEST(ButtonElement, TheOwnersPauseResumeAndRelease) {
    ButtonRig r;
    auto& mode = r.object<GLResourceOwner>("mode");
    // What must hold after an action: the lamp requests since the previous row, the mechanism's
    // target and whether the button processes frames. The rows share one rig and build on each
    // other, so their order matters.
    struct Step {
        const char* action;
        const char* lamps;
        Qd::s64 mechState;
        bool processing;
    };
    const Step steps[] = {
        {"setOn", "", 0, false},              // owner not running: only LastProcessEnabled
        {"activate", "", 0, false},
        {"setOn", "blink lamps; ", 0, true},
        {"pause+release", "off lamps; release lamps; ", 1, false}, // retracted, lamp off, then released
        {"resume", "", 0, true},              // it was not standing in: re-armed (blinks on arrival)
        {"setOff", "on lamps; ", 1, false},
        {"pause", "off lamps; ", 1, false},   // standing in: the resume retracts
        {"resume", "on lamps; ", 1, false},
        {"deactivate", "release lamps; ", 1, false},
    };
    r.lamps();
    for (const Step& s : steps) {
        std::string a = s.action;
        if (a == "activate" || a == "deactivate")
            r.call("mode", s.action);
        else if (a == "pause" || a == "pause+release")
            mode.pause(a == "pause+release");
        else if (a == "resume")
            mode.resume();
        else
            r.call("btn", s.action);
        // Brings the mechanism to rest without the arrival report of finishMove. That is why the
        // first resume row re-arms the button yet expects no blink.
        r.mech().moving = false;
        EXPECT_EQ(r.lamps(), s.lamps) << a;
        EXPECT_EQ(r.mech().state, s.mechState) << a;
        EXPECT_EQ(r.btn().active != 0, s.processing) << a;
    }
}

TEST(ButtonElement, WithoutALampHandlerTheButtonWorksDark) {
    Elem2Engine e;
    e.addBoxNode("btn_node", elem2At({0, 0, 0}), {-0.01f, 0, -0.01f}, {0.01f, 0.01f, 0.01f});
    std::string body = Body;
    const std::string line = "    handler = create(4, \"handler\")\n";
    // The text must match Body to the space: if find fails, erase throws std::out_of_range. The
    // type list keeps its handler entry, so the create numbers still fit.
    body.erase(body.find(line), line.size());
    ASSERT_TRUE(e.load(elem2Description({"ResourceOwner", "Collider", "Elem2Mechanics", "Elem2Probe",
                                         "Elem2LampHandler", "Button"},
                                        body)));
    auto& btn = e.object<Button>("btn");
    EXPECT_EQ(btn.lampHandler, nullptr);
    e.call("mode", "activate");
    e.call("btn", "setOn");
    e.call("btn", "setOff");
    // LampState stays 0 through setOn and setOff, while the mechanism still obeys and ends at 1,
    // the retracted position.
    EXPECT_EQ(btn.LampState, 0);
    EXPECT_EQ(btn.getStateInt(), 1);
}
