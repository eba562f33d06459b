/*
 * Tests slingshots, bumpers and the animated spring by setting hit flags and contacts on the
 * physics bodies by hand, running logic frames, and reading the probe trace. A game mode owns an
 * interface object for the slingshot or bumper; while the mode runs, the interface can sit in that
 * element's Callbacks list and receives its hits and contacts. The trace lines begin with the
 * number of the logic frame, which shows both when a signal was sent and in what order. Hit flags
 * and contact lists stay as set after a logic frame, so a test must clear what it does not want
 * reported again.
 */
#include "tests/elements/flipper_kicker_support.h"

#include "logic/blocks/resource_owner.h"
#include "physics/effectors.h"
#include "physics/spring.h"
#include "table/elements/animated_spring.h"
#include "table/elements/bumper.h"
#include "table/elements/slingshot.h"

#include "logic/core/type_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using physics_test::translation;

// A slingshot with two halves and a game mode "mode" whose interface
// reports hits and contacts.
const char* const SlingLogic = R"(    s = create(0, "sling")
    m = create(1, "mode")
    i = create(2, "si")
    h = create(3, "hit")
    ih = create(3, "ihit")
    ic = create(3, "icontact")
    s.geometry1 = "SlingA"
    s.geometry2 = "SlingB"
    s.velocity = 0.5
    s.Animation = "sling_anim"
    s.Clipname = "kick"
    s.processEnabled = TRUE
    m.priority = 1
    i.Owner = m
    i.Resource = s
    i.AutoOn = TRUE
    s.connect(hit, h, v)
    i.connect(hit, ih, v)
    i.connect(contact, ic, contact)
)";

// The balls lie at z = 0.2 and 0.3, well away from the halves at z = 0, so the contacts the tests
// see are the ones they append. Ball a appears in the trace as ball0 and b as ball1.
struct SlingTable : ElemEngine {
    SlingTable() {
        addBoxNode("SlingA", translation({-0.1f, 0, 0}), {-0.03f, 0, -0.005f}, {0.03f, 0.03f, 0.005f});
        addBoxNode("SlingB", translation({0.1f, 0, 0}), {-0.03f, 0, -0.005f}, {0.03f, 0.03f, 0.005f});
        // "kick" is the second name, so the clip index looked up at load must be 1; index 0 would
        // also be what a failed default looks like.
        addAnimationName("sling_anim", {"idle", "kick"});
        EXPECT_TRUE(load(elemDescription({"SlingShot", "ResourceOwner", "SlingShotInterface", "ElemProbe"},
                                         SlingLogic)));
        a = &addBall({0, 0.0135f, 0.2f});
        b = &addBall({0, 0.0135f, 0.3f});
    }
    SlingShot& sling() { return object<SlingShot>("sling"); }
    FakeAnimation& anim() { return *animations.at(0); }
    void activate() { object<GLResourceOwner>("mode").activate(); }
    Physics::Ball* a;
    Physics::Ball* b;
};

TEST(Elem1Slingshot, OneHitPerFrameGatedByTheClipAndSecondHalfContactsFirst) {
    SlingTable t;
    t.activate();
    SlingShot& s = t.sling();
    ASSERT_TRUE(s.half1 && s.half2);
    EXPECT_EQ(s.clip, 1);
    EXPECT_EQ(s.Callbacks.count(), 1) << "AutoOn registered the interface";
    // Both halves are hit in the same frame, yet the slingshot and its interface each send one
    // hit, the clip starts once and the pad rumbles once.
    s.half1->hit = s.half2->hit = 1;
    s.half1->contacts.append(contactOf(*t.a, *s.half1, 1.0f));
    s.half2->contacts.append(contactOf(*t.b, *s.half2, 2.0f));
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "1 hit void\n1 ihit void\n1 icontact ball1 2\n1 icontact ball0 1\n");
    EXPECT_EQ(t.anim().played, std::vector<Qd::s32>{1});
    EXPECT_EQ(t.pad.log, (std::vector<std::string>{"timer 0.100000", "rumble 65535"}));

    // While the clip plays a hit is neither signalled nor remembered; contacts still go.
    ElemTrace::instance().text.clear();
    // The clip started in the first frame is still playing, so the hit flags that are still set
    // must have no effect here.
    t.logicFrame();
    t.anim().playing = false;
    // With the clip stopped and the flags cleared, a hit held back during the last frame would
    // show up now. Only the contact of the second half is left to report.
    s.half1->hit = s.half2->hit = 0;
    s.half1->contacts.clear();
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "2 icontact ball1 2\n2 icontact ball0 1\n3 icontact ball1 2\n");
    EXPECT_EQ(t.anim().played.size(), 1u);
}

TEST(Elem1Slingshot, DeadHalvesReportEveryContactAndWorkingOnesUseTheirVelocity) {
    SlingTable t;
    SlingShot& s = t.sling();
    EXPECT_EQ(s.half1->kickThreshold, 0.5f);
    EXPECT_EQ(s.ActVelocity, 0.5f) << "the reset pass enables";
    s.onTilt();
    // The high threshold keeps the half from kicking, while a registration threshold of 0 lets
    // even the softest contact through to the interfaces.
    EXPECT_EQ(s.half2->kickThreshold, 9999.0f);
    EXPECT_EQ(s.half2->registrationThreshold, 0.0f);
    EXPECT_EQ(s.ActVelocity, 9999.0f);
    // Changed while tilted: the tilt reset must read the current velocity and not bring back the
    // 0.5 from before.
    s.velocity = 0.7f;
    s.onTiltReset();
    EXPECT_EQ(s.half1->registrationThreshold, 0.7f);
    // A null entry shows that the reset pass empties the list without calling through its entries.
    s.Callbacks.append(nullptr);
    t.resetPass();
    EXPECT_EQ(s.Callbacks.count(), 0);
}

TEST(Elem1Slingshot, WithProcessingOffTheHalvesAloneKick) {
    SlingTable t;
    t.activate();
    // With processing off the flag set on the body is not looked at, so there is neither a signal
    // nor a rumble.
    t.sling().disableProcess();
    t.sling().half1->hit = 1;
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "");
    EXPECT_TRUE(t.pad.log.empty());
}

TEST(Elem1Slingshot, InterfaceSwitchingFollowsItsOwner) {
    SlingTable t;
    auto& mode = t.object<GLResourceOwner>("mode");
    auto& si = t.object<SlingShotInterface>("si");
    // The owner is not active yet, so setOn only records the wish in LastProcessEnabled and
    // registers nothing.
    t.call("si", "setOn");
    EXPECT_TRUE(si.LastProcessEnabled) << "the owner does not run: only the wish is kept";
    EXPECT_EQ(t.sling().Callbacks.count(), 0);
    mode.activate();
    ASSERT_EQ(t.sling().Callbacks.count(), 1);
    // The pause takes the interface out of the list but keeps the wish, which is what a resume
    // goes by.
    mode.pause(false);
    EXPECT_EQ(t.sling().Callbacks.count(), 0) << "the pause switches it off";
    EXPECT_TRUE(si.LastProcessEnabled);
    // Changes the wish while the interface is already out of the list, so the resume has nothing
    // to bring back.
    t.call("si", "setOff");
    mode.resume();
    EXPECT_EQ(t.sling().Callbacks.count(), 0) << "setOff while paused stays off";
}

// A handler that switches its own interface off still gets this round's
// later calls; one switched on during a round waits for the next.
TEST(Elem1Slingshot, RoundsWorkOnACopyOfTheCallbacks) {
    SlingTable t;
    t.activate();
    SlingShot& s = t.sling();
    auto& si = t.object<SlingShotInterface>("si");
    s.Callbacks.append(&si); // twice: the copy holds both entries
    s.half1->contacts.append(contactOf(*t.a, *s.half1, 1.0f));
    // The interface's own contact signal now switches it off, so the list shrinks while the
    // slingshot is calling its entries. Walking the live list would skip or overrun entries at
    // that point.
    ASSERT_TRUE(t.connect(&si, SlingShotInterface::sigContact, &si, si.findFunction(GLStr::fromText("setOff"))));
    t.logicFrame();
    EXPECT_EQ(s.Callbacks.count(), 0);
}

// ---- Bumpers

const char* const BumperLogic = R"(    b = create(0, "bumper")
    m = create(1, "mode")
    i = create(2, "bi")
    h = create(3, "hit")
    ih = create(3, "ihit")
    ic = create(3, "icontact")
    b.geometry = "Bumper"
    b.velocity = 0.2
    b.strength = 1.5
    b.randomness = 0.0
    b.Animation = "bumper_anim"
    b.Clipname = "flash"
    b.processEnabled = TRUE
    m.priority = 1
    i.Owner = m
    i.Resource = b
    i.strength = 3.0
    i.AutoOn = TRUE
    b.connect(hit, h, v)
    i.connect(hit, ih, v)
    i.connect(contact, ic, contact)
)";

// Passing false leaves out the animation, so the clip name in the script finds nothing and the
// bumper has no animation to play.
struct BumperTable : ElemEngine {
    explicit BumperTable(bool animated = true) {
        addBoxNode("Bumper", translation({0, 0, 0}), {-0.02f, 0, -0.02f}, {0.02f, 0.04f, 0.02f});
        if (animated)
            addAnimationName("bumper_anim", {"flash"});
        EXPECT_TRUE(load(elemDescription({"Bumper", "ResourceOwner", "BumperInterface", "ElemProbe"}, BumperLogic)));
    }
    GLBumper& bumper() { return object<GLBumper>("bumper"); }
    BumperInterface& bi() { return object<BumperInterface>("bi"); }
    GLResourceOwner& mode() { return object<GLResourceOwner>("mode"); }
};

TEST(Elem1Bumper, InterfaceLendsItsValuesWhileOnAndTheBumperGetsItsOwnBack) {
    BumperTable t;
    GLBumper& b = t.bumper();
    // The script sets no velocity on the interface, so it copies the bumper's 0.2; the strength of
    // 3.0 is its own.
    EXPECT_EQ(t.bi().velocity, 0.2f) << "unset values come from the bumper at create";
    EXPECT_EQ(t.bi().strength, 3.0f);
    EXPECT_EQ(b.origStrength, 1.5f);
    // AutoOn switches the interface on with its owner, which lends 3.0 to the property and the
    // body. The bumper's own 1.5 waits in origStrength.
    t.mode().activate();
    EXPECT_EQ(b.strength, 3.0f);
    EXPECT_EQ(b.body->strength, 3.0f);
    // One call moves both thresholds, so contacts too soft to kick are not registered either.
    t.callFloat("bi", "setVelocity", 0.4f);
    EXPECT_EQ(b.body->kickThreshold, 0.4f);
    EXPECT_EQ(b.body->registrationThreshold, 0.4f);
    t.call("bi", "setOff");
    EXPECT_EQ(b.strength, 1.5f);
    EXPECT_EQ(b.body->kickThreshold, 0.2f);
    EXPECT_EQ(b.Callbacks.count(), 0);
    // Switched off, setStrength still reaches the bumper while the owner runs.
    t.callFloat("bi", "setStrength", 5.0f);
    EXPECT_EQ(b.body->strength, 5.0f);
    // Paused owner: the interface stays registered and lent.
    t.call("bi", "setOn");
    t.mode().pause(false);
    EXPECT_EQ(b.Callbacks.count(), 1);
    EXPECT_EQ(b.strength, 5.0f);
    t.mode().resume();
    t.mode().deactivate();
    EXPECT_EQ(b.Callbacks.count(), 0) << "the release takes it out";
    // The bumper's own 1.5 survived the calls made through the interface, because those never
    // touch origStrength.
    EXPECT_EQ(b.strength, 1.5f);
    // The reset must undo a velocity set on the bumper itself and also the 0.4 set earlier through
    // the interface.
    b.applyVelocity(0.9f);
    t.resetPass();
    EXPECT_EQ(b.velocity, 0.2f);
    EXPECT_EQ(t.bi().velocity, 0.2f);
}

// A logic state read back after the reset pass gives the bumper the values
// it was saved with, in the property and in the body, whether its interface
// was off (switching it off again would give the bumper its own values back)
// or on (switching it on again would lend the interface's).
TEST(Elem1Bumper, ARestoredStateKeepsTheBumpersValuesWhateverItsInterface) {
    for (bool interfaceOn : {false, true}) {
        SCOPED_TRACE(interfaceOn ? "interface on" : "interface off");
        BumperTable t;
        GLBumper& b = t.bumper();
        t.mode().activate();
        if (interfaceOn) {
            // 7.0 matches neither the bumper's own 1.5 nor the interface's 3.0, so a restore that
            // switched the interface on again would show up as a wrong strength.
            b.applyStrength(7.0f);
        } else {
            t.call("bi", "setOff");
            t.callFloat("bi", "setStrength", 5.0f);
        }
        const float saved = interfaceOn ? 7.0f : 5.0f;
        ASSERT_EQ(b.strength, saved);
        std::vector<Qd::u8> bytes(1 << 16);
        DataBufferStream out;
        out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        ASSERT_TRUE(t.saveLogicState(out));
        // The reset pass switches the interface off and brings the start values back, so what is
        // checked after the restore comes from the saved bytes.
        t.resetPass();
        DataBufferStream in;
        in.openRaw(bytes.data(), out.position);
        ASSERT_TRUE(t.restoreLogicState(in));
        EXPECT_EQ(t.bi().processEnabled, interfaceOn ? 1 : 0);
        EXPECT_EQ(b.Callbacks.count(), interfaceOn ? 1 : 0);
        EXPECT_EQ(b.strength, saved);
        ASSERT_NE(b.body, nullptr);
        EXPECT_EQ(b.body->strength, saved);
        EXPECT_EQ(b.body->kickThreshold, 0.2f);
        // Afterwards the interface switches as before.
        t.call("bi", interfaceOn ? "setOff" : "setOn");
        // Switching off returns the bumper's own 1.5. Switching on lends 5.0, which shows that the
        // interface's changed strength was restored as well.
        EXPECT_EQ(b.strength, interfaceOn ? 1.5f : 5.0f);
    }
}

TEST(Elem1Bumper, HitsNeedAnAnimationAndPowerContactsAlwaysGo) {
    BumperTable t;
    t.mode().activate();
    GLBumper& b = t.bumper();
    Physics::Ball& ball = t.addBall({0.05f, 0.0135f, 0});
    b.body->hit = 1;
    b.body->contacts.append(contactOf(ball, *b.body, 1.0f));
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "1 hit void\n1 ihit void\n1 icontact ball0 1\n");
    // Tilted without auto-disable: it still kicks and reports, the interfaces get no hits.
    ElemTrace::instance().text.clear();
    b.tiltAutoDisable = false;
    // The hit flag and the contact are still set from the first frame. The bumper reports the hit
    // again, but as it is unpowered the interface gets only the contact.
    b.onTilt();
    EXPECT_EQ(b.body->kickThreshold, 0.2f);
    // A playing clip blocks hits, so it has to be stopped before the next frame can report one.
    t.animations[0]->playing = false;
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "2 hit void\n2 icontact ball0 1\n");
    b.tiltAutoDisable = true;
    b.onTilt();
    EXPECT_EQ(b.body->kickThreshold, 99999.0f);
    // Unlike a tilted slingshot, a disabled bumper also raises its registration threshold, so its
    // contacts are no longer recorded.
    EXPECT_EQ(b.body->registrationThreshold, 99999.0f);
    b.onTiltReset();
    EXPECT_EQ(b.body->kickThreshold, 0.2f);

    // A new table starts with an empty trace and its own frame count, so the lines of the first
    // bumper are not in the text checked here.
    BumperTable plain(false);
    plain.mode().activate();
    plain.bumper().body->hit = 1;
    plain.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "") << "no animation: no hit at all";
}

TEST(Elem1Bumper, KicksAwayFromTheCentreAndNotAtAllStraightAboveIt) {
    BumperTable t;
    t.mode().activate();
    GLBumper& b = t.bumper();
    Physics::Ball& ball = t.addBall({0.0335f, 0.0135f, 0}, {-1.0f, 0, 0});
    Physics::Contact c = contactOf(ball, *b.body, 1.0f);
    // The point lies on the bumper's side at x = 0.02, and the ball's centre is one radius further
    // out: 0.02 + 0.0135 = 0.0335. The normal points from the ball into the bumper.
    c.point = {0.02f, 0.0135f, 0};
    c.normal = {-1, 0, 0};
    c.material = &t.world.surfaceMaterials[2];
    Physics::Bumper::contactResponse(b.body, t.world, c, 0.0012f, 1.0f);
    EXPECT_EQ(b.body->hit, 1);
    EXPECT_GT(ball.velocity.x, 2.0f) << "strength 3 outwards on top of the bounce";
    // This ball is exactly over the centre, so the outward direction has zero length. Normalising
    // it would give NaN; the checks ask for finite values and no sideways push.
    Physics::Ball& above = t.addBall({0, 0.06f, 0}, {0, -1.0f, 0});
    Physics::Contact top = contactOf(above, *b.body, 1.0f);
    top.point = {0, 0.04f, 0};
    top.normal = {0, -1, 0};
    top.material = &t.world.surfaceMaterials[2];
    Physics::Bumper::contactResponse(b.body, t.world, top, 0.0012f, 1.0f);
    EXPECT_TRUE(physics_test::finite(above.velocity));
    EXPECT_EQ(above.velocity.x, 0.0f);
    EXPECT_EQ(above.velocity.z, 0.0f);
}

} // namespace

namespace {

TEST(Elem1Spring, RaisedAtOnceFallsBackAndOnlyTheFunctionsReachTheBody) {
    ElemEngine t;
    t.addBoxNode("Kicker", physics_test::translation({0, 0, 0}), {-0.01f, 0, -0.01f}, {0.01f, 0.02f, 0.01f});
    // The property name has to be spelled as the type declares it, "accleration", although the
    // body's field is "acceleration".
    ASSERT_TRUE(t.load(elemDescription({"AnimatedSpring"}, R"(    s = create(0, "kicker")
    s.geometry = "Kicker"
    s.accleration = 20.0
)")));
    auto& spring = t.object<GLAnimatedSpring>("kicker");
    ASSERT_NE(spring.body, nullptr) << "without a loaded animation the body still moves";
    EXPECT_EQ(spring.body->acceleration, 20.0f);
    // A higher target is taken at once with no speed, whereas the way back to 0 is animated by the
    // body over several frames.
    t.callFloat("kicker", "setTargetPosition", 1.0f);
    EXPECT_EQ(spring.body->position, 1.0f);
    EXPECT_EQ(spring.body->speed, 0.0f);
    t.callFloat("kicker", "setTargetPosition", 0.0f);
    // Twelve frames are few enough that the spring is still on its way, strictly between 1 and 0.
    t.frames(12);
    EXPECT_LT(spring.body->position, 1.0f);
    EXPECT_GT(spring.body->position, 0.0f);
    // Writing the member leaves the body at its 4.0; setStrength is the call that passes the value
    // on.
    spring.strength = 9.0f;
    EXPECT_EQ(spring.body->strength, 4.0f) << "the property only stores";
    t.callFloat("kicker", "setStrength", 9.0f);
    EXPECT_EQ(spring.body->strength, 9.0f);
}

} // namespace

namespace {

// Before any reset pass or tilt hook a bumper counts as powered and its
// interfaces remember defined values.
TEST(Elem1Bumper, FreshObjectsHoldDefinedValues) {
    ElemEngine t;
    // Created straight from the type map, without a load, so no start or reset pass has filled in
    // the fields checked below.
    GLTarget* b = GLTypeMap::instance().createObject(&t, GLStr::fromText("Bumper"), GLStr::fromText("b"), false);
    GLTarget* i =
        GLTypeMap::instance().createObject(&t, GLStr::fromText("BumperInterface"), GLStr::fromText("i"), false);
    ASSERT_TRUE(b && i);
    EXPECT_TRUE(static_cast<GLBumper*>(b)->powered);
    EXPECT_EQ(static_cast<BumperInterface*>(i)->startVelocity, 0.0f);
    // Explicit destructor calls end the objects without freeing their storage, which a delete
    // would try to do.
    b->~GLTarget();
    i->~GLTarget();
}

} // namespace

namespace {

// Rounds reuse the scratch copy's buffer: once grown, no frame reallocates it.
TEST(Elem1Slingshot, RoundsKeepTheirScratchBuffer) {
    SlingTable t;
    t.activate();
    SlingShot& s = t.sling();
    s.half1->contacts.append(contactOf(*t.a, *s.half1, 1.0f));
    t.logicFrame();
    const SBInterfaceBase* const* buffer = s.scratch.data();
    Qd::s32 capacity = s.scratch.capacity();
    // Without this check an empty scratch array would pass trivially, with the same null buffer
    // and capacity 0 before and after.
    ASSERT_GT(capacity, 0);
    for (int f = 0; f < 100; ++f) {
        s.half1->hit = 1;
        // Stopping the clip lets the hit through again, so each of the 100 frames runs a hit round
        // on top of the contact round.
        t.anim().playing = false;
        t.logicFrame();
    }
    EXPECT_EQ(s.scratch.data(), buffer);
    EXPECT_EQ(s.scratch.capacity(), capacity);
    // The copy is emptied after a round but keeps its capacity, so no old interface pointers stay
    // in it between frames.
    EXPECT_EQ(s.scratch.count(), 0);
}

} // namespace
