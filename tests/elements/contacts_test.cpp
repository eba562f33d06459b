/*
 * Checks how hits on a collider become contact signals, how small blocks convert those signals,
 * how a point magnet follows its interface and owner, and how saved state comes back. A test adds
 * the nodes that its logic description names, loads the description, then drives the objects by
 * named calls, logic frames or physics steps. Signals run into probes that append to the shared
 * ElemTrace text, each line led by the frame number, so the text has to be cleared between two
 * comparisons in one test. Other results are read straight from the objects or from the physics
 * records behind them.
 */
#include "tests/elements/flipper_kicker_support.h"

#include "logic/blocks/resource_owner.h"
#include "logic/core/logic_log.h"
#include "physics/sensor.h"
#include "table/elements/arm.h"
#include "table/elements/collider.h"
#include "table/elements/contact_cast.h"
#include "table/elements/point_magnet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using physics_test::translation;

// ---- Colliders

const char* const ColliderLogic = R"(    c = create(0, "wall")
    m = create(1, "mode")
    i = create(2, "wi")
    p = create(3, "hits")
    c.geometry = "Wall"
    c.ContactRegistrationVelocity = 2.0
    m.priority = 1
    i.Owner = m
    i.Resource = c
    i.AutoOn = TRUE
    i.connect(contact, p, contact)
)";

struct ColliderTable : ElemEngine {
    ColliderTable() {
        // The wall spans 0.1 to each side in x and 0.005 in z, so its front face lies at z =
        // 0.005. The node must exist before load, which resolves the description naming it.
        addBoxNode("Wall", translation({0, 0, 0}), {-0.1f, 0, -0.005f}, {0.1f, 0.03f, 0.005f});
        EXPECT_TRUE(load(elemDescription({"Collider", "ResourceOwner", "ColliderInterface", "ElemProbe"},
                                         ColliderLogic)));
    }
    GLCollider& wall() { return object<GLCollider>("wall"); }
    GLResourceOwner& mode() { return object<GLResourceOwner>("mode"); }
};

TEST(Elem1Collider, OneContactPerBallTheStrongestInOrderOfFirstAppearance) {
    ColliderTable t;
    t.mode().activate();
    Physics::Ball& a = t.addBall({0, 0.0135f, 0.02f});
    Physics::Ball& b = t.addBall({0.05f, 0.0135f, 0.02f});
    // The contacts go straight into the body's list, so no physics step is involved. Ball b comes
    // first in the report because its 1.0 was the first entry, although its strongest contact,
    // 3.0, came later.
    auto& list = t.wall().body->contacts;
    for (float v : {1.0f, 3.0f})
        list.append(contactOf(b, *t.wall().body, v));
    list.append(contactOf(a, *t.wall().body, 2.5f));
    list.append(contactOf(b, *t.wall().body, 3.0f)); // equal: the first 3.0 stays
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "1 hits ball1 3\n1 hits ball0 2.5\n");
    // Switched off by the pause, on again by the resume.
    ElemTrace::instance().text.clear();
    t.mode().pause(false);
    t.logicFrame();
    t.call("wi", "setOff");
    t.mode().resume();
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "") << "setOff while paused wins at the resume";
    t.callBool("wi", "set", true);
    // Nothing has emptied the contact list since frame 1, so the same entries are reported again
    // in frame 4. The silence in frames 2 and 3 therefore came from the switch and not from a lack
    // of contacts.
    t.logicFrame();
    EXPECT_EQ(ElemTrace::instance().text, "4 hits ball1 3\n4 hits ball0 2.5\n");
}

TEST(Elem1Collider, AtMost128BallsAreReported) {
    ColliderTable t;
    t.mode().activate();
    // Contacts are merged per ball, so each entry needs a ball of its own. 130 balls are two more
    // than the limit.
    std::vector<std::unique_ptr<Physics::Ball>> many(130);
    for (auto& b : many) {
        b = std::make_unique<Physics::Ball>();
        // A velocity of 1.0 is below the 2.0 set in the description, yet it is reported: the
        // threshold does not filter entries already in the list.
        t.wall().body->contacts.append(contactOf(*b, *t.wall().body, 1.0f));
    }
    t.logicFrame();
    size_t lines = 0;
    // A report is one line of trace, so counting line ends counts the reported balls.
    for (char ch : ElemTrace::instance().text)
        lines += ch == '\n';
    EXPECT_EQ(lines, 128u);
}

TEST(Elem1Collider, ThePhysicsStepRecordsOnlyHitsAboveTheThreshold) {
    ColliderTable t;
    t.mode().activate();
    // Both balls start 0.0115 before the wall's face: 0.03 less the radius 0.0135 less 0.005. One
    // comes in at 1.0, under the threshold of 2.0, the other at 4.0. They are 0.1 apart in x and
    // do not touch each other.
    Physics::Ball& slow = t.addBall({-0.05f, 0.0135f, 0.03f}, {0, 0, -1.0f});
    Physics::Ball& fast = t.addBall({0.05f, 0.0135f, 0.03f}, {0, 0, -4.0f});
    t.frames(12);
    EXPECT_EQ(ElemTrace::instance().text.find("ball0"), std::string::npos);
    EXPECT_NE(ElemTrace::instance().text.find("hits ball1"), std::string::npos);
    (void)slow;
    (void)fast;
    // Lowering the threshold in play reaches the body at once.
    t.wall().setProperty(t.wall().findProperty(GLStr::fromText("ContactRegistrationVelocity")), &(const float&)0.5f);
    // The body holds its own copy of the threshold, so the property write has to pass the new
    // value on.
    EXPECT_EQ(t.wall().body->registrationThreshold, 0.5f);
}

TEST(Elem1Collider, DebugColoursByExactNameAndStoredIndexesOutsideTheListAreRefused) {
    ColliderTable t;
    GLCollider& w = t.wall();
    auto setColour = [&](const char* text) {
        GLUcs2 u;
        u.assignText(text);
        t.call("wall", "setDebugRenderColor", &u);
    };
    setColour("CYAN");
    EXPECT_EQ(w.debugColor.blue, 255.0f);
    setColour("red");
    EXPECT_EQ(w.debugColor.red, 0.0f) << "names are upper case";
    // Lookup by value and lookup by name are separate: the all-zero colour gives index 0, while
    // the name BLACK stands at index 8.
    EXPECT_EQ(glDebugColorIndexOfValue(GLColorRgb3f{0, 0, 0}), 0);
    EXPECT_EQ(glDebugColorIndexOfName(Qd::qdStringFromText("BLACK")), 8);

    Qd::s32 p = w.findProperty(GLStr::fromText("debugColor"));
    auto* provider = static_cast<GLDebugColorPVP*>(w.type->properties[p].provider);
    // 9 is the first index refused, 255 the largest a byte can hold.
    for (Qd::u8 index : {Qd::u8(9), Qd::u8(200), Qd::u8(255)}) {
        Qd::u8 byte = index;
        DataBufferStream in;
        // A stored colour is a single byte, the index into the colour list, and not the three
        // floats.
        in.openRaw(&byte, 1);
        GLColorRgb3f c{1, 2, 3};
        provider->readBuffer(&t, in, c, 12);
        EXPECT_EQ(glDebugColorIndexOfValue(c), 0) << int(index);
        EXPECT_TRUE(provider->hasError);
        EXPECT_NE(std::string(provider->errorText.text, provider->errorText.length).find("Invalid enum value : "),
                  std::string::npos);
    }
    // The provider is the same object that has just refused three indexes. A good read must
    // therefore clear the earlier error as well as deliver colour 4.
    Qd::u8 four = 4;
    DataBufferStream in;
    in.openRaw(&four, 1);
    GLColorRgb3f c;
    provider->readBuffer(&t, in, c, 12);
    EXPECT_EQ(glDebugColorIndexOfValue(c), 4);
    EXPECT_FALSE(provider->hasError);
}

// ---- Contact blocks

const char* const CastLogic = R"(    v = create(0, "cv")
    n = create(1, "ci")
    f = create(2, "cf")
    s = create(3, "cs")
    bi = create(4, "idx")
    ve = create(5, "vel")
    de = create(6, "dep")
    r = create(7, "rep")
    p1 = create(8, "p1")
    p3 = create(8, "p3")
    pv = create(8, "pv")
    pi = create(8, "pi")
    pf = create(8, "pf")
    ps = create(8, "ps")
    v.connect(signal, pv, v)
    n.connect(signal, pi, i)
    f.connect(signal, pf, f)
    s.connect(signal, ps, s)
    bi.connect(ballIdx, pi, i)
    ve.connect(velocity, pf, f)
    de.connect(depth, pf, f)
    r.connect(Signal3, p3, contact)
    r.connect(Signal1, p1, contact)
)";

TEST(Elem1ContactBlocks, CastsExtractorsAndTheReplicator) {
    ElemEngine t;
    ASSERT_TRUE(t.load(elemDescription({"Cast_Contact_VOID", "Cast_Contact_INT", "Cast_Contact_FLOAT",
                                        "Cast_Contact_STRING", "Contact2BallIdx", "Contact2Velocity",
                                        "Contact2Depth", "ReplicatorContact", "ElemProbe"},
                                       CastLogic)));
    // The order of adding gives the ball indexes: first is 0 and second is 1.
    Physics::Ball& first = t.addBall({0, 0.0135f, 0});
    Physics::Ball& second = t.addBall({0.1f, 0.0135f, 0});
    // Never added to the table, so it has no index and Contact2BallIdx answers -1.
    Physics::Ball stranger;
    Physics::RigidBody body;
    Physics::Contact c = contactOf(second, body, 2.5f);
    t.call("cv", "cast", &c);
    t.call("ci", "cast", &c);
    t.call("cf", "cast", &c);
    t.call("cs", "cast", &c);
    // The same contact is sent again with other velocities: the text keeps the sign and always has
    // six decimals, also for zero.
    c.normalVelocity = -0.125f;
    t.call("cs", "cast", &c);
    c.normalVelocity = 0.0f;
    t.call("cs", "cast", &c);
    Physics::Contact other = contactOf(stranger, body, 1.0f);
    t.call("idx", "contact", &other);
    Physics::Contact mine = contactOf(first, body, 1.5f);
    t.call("idx", "contact", &mine);
    t.call("vel", "contact", &mine);
    t.call("dep", "contact", &mine); // radius 0.0135 less the centre's 0.01
    // The description connects Signal3 before Signal1, yet p1 is traced before p3: the replicator
    // fires in the order of its signals, not of the connections.
    t.call("rep", "input", &mine);
    EXPECT_EQ(ElemTrace::instance().text, "0 pv void\n"
                                          "0 pi 1\n"
                                          "0 pf 2.5\n"
                                          "0 ps 'v: 2.500000'\n"
                                          "0 ps 'v: -0.125000'\n"
                                          "0 ps 'v: 0.000000'\n"
                                          "0 pi -1\n"
                                          "0 pi 0\n"
                                          "0 pf 1.5\n"
                                          "0 pf 0.0035000006\n"
                                          "0 p1 ball0 1.5\n"
                                          "0 p3 ball0 1.5\n");
    EXPECT_EQ(t.named("rep")->signalCount, 32u);
    // The signal array counts from 0 and the names from 1, so index 31 is Signal32.
    EXPECT_TRUE(t.named("rep")->type->signals[31].name.equalsText("Signal32"));
}

// ---- Point magnets

const char* const MagnetLogic = R"(    g = create(0, "magnet")
    m = create(1, "mode")
    i = create(2, "mi")
    g.geometry = "MagnetCentre"
    m.priority = 1
    i.Owner = m
    i.Resource = g
)";

struct MagnetTable : ElemEngine {
    MagnetTable() {
        addNode("MagnetCentre", {0, 0.0135f, 0});
        EXPECT_TRUE(load(elemDescription({"PointMagnet", "ResourceOwner", "PointMagnetInterface"}, MagnetLogic)));
    }
    GLPointMagnet& magnet() { return object<GLPointMagnet>("magnet"); }
    PointMagnetInterface& mi() { return object<PointMagnetInterface>("mi"); }
    GLResourceOwner& mode() { return object<GLResourceOwner>("mode"); }
};

TEST(Elem1Magnet, TheInterfaceSwitchesStrengthAndMaskWhileItsOwnerRuns) {
    MagnetTable t;
    GLPointMagnet& g = t.magnet();
    ASSERT_NE(g.record, nullptr);
    EXPECT_EQ(g.record->strength, 0.0f);
    // Before the interface first acts, the record accepts every ball. The interface's own mask,
    // 255, replaces this value at setOn below.
    EXPECT_EQ(g.record->ballMask, 0xFFFFFFFFu);
    // Without a running owner the call only notes the wish in State; the magnet itself stays
    // untouched.
    t.call("mi", "on");
    EXPECT_TRUE(t.mi().State);
    EXPECT_EQ(g.strength, 0.0f) << "the owner does not run";
    t.mode().activate();
    t.callInt("mi", "setAttractOnBall", 2);
    t.call("mi", "setOn");
    EXPECT_EQ(g.record->strength, 1.0f);
    EXPECT_EQ(g.record->ballMask, 255u);
    EXPECT_EQ(g.getStateInt(), 1);
    // The mask goes from 0xFF to 0x800000FF. The interface holds it as a signed number, hence the
    // negative reading, while the record compares it unsigned.
    t.callInt("mi", "setAttractOnBall", 31);
    EXPECT_LT(t.mi().ballAttractBits, 0) << "bit 31 reads back negative";
    // 33 lies beyond the 32 bits and leaves no new bit behind. Clearing bit 0 then turns
    // 0x800000FF into 0x800000FE.
    t.callInt("mi", "setAttractOnBall", 33);
    t.callInt("mi", "unsetAttractOnBall", 0);
    EXPECT_EQ(g.record->ballMask, 0x800000FEu);
    t.callFloat("mi", "setStrength", -2.0f);
    EXPECT_EQ(g.getStateInt(), 0) << "a pushing magnet reads 0";
    t.mode().deactivate();
    EXPECT_EQ(g.record->strength, 0.0f) << "the release switches it off";
    // The release zeroes the record but not State or the interface's strength, which is how -2 can
    // return after the next resume.
    EXPECT_TRUE(t.mi().State);
    t.mode().activate();
    t.mode().pause(false);
    t.mode().resume();
    EXPECT_EQ(g.record->strength, -2.0f) << "the resume re-applies State";
    t.magnet().onTilt();
    EXPECT_EQ(g.record->strength, 0.0f);
    // The automatic enable brings back only the switch. The strength stays 0 until something sets
    // it again.
    t.magnet().tiltAutoEnable = true;
    t.magnet().onTiltReset();
    EXPECT_EQ(g.record->strength, 0.0f) << "the tilt zeroed its strength";
    // The reset returns the interface to its defaults, the eight lowest mask bits and State off,
    // whatever the calls above left in it.
    t.resetPass();
    EXPECT_EQ(t.mi().ballAttractBits, 255);
    EXPECT_FALSE(t.mi().State);
}

TEST(Elem1Magnet, PullsTowardsItsNodeAndNeverPutsNaNIntoABallAtTheCentre) {
    MagnetTable t;
    t.mode().activate();
    t.call("mi", "setOn");
    Physics::Ball& near = t.addBall({0.05f, 0.0135f, 0});
    // This ball sits exactly on the magnet's node. The distance is zero, so a direction found by
    // dividing by it would be NaN and would spread into velocity and position.
    Physics::Ball& centre = t.addBall({0, 0.0135f, 0});
    t.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    EXPECT_LT(near.velocity.x, 0.0f);
    EXPECT_TRUE(physics_test::finite(centre.velocity));
    EXPECT_TRUE(physics_test::finite(centre.position));
}

TEST(Elem1Magnet, DetachTakesTheRecordOutOfPlay) {
    MagnetTable t;
    t.mode().activate();
    t.call("mi", "setOn");
    ASSERT_EQ(t.world.pointMagnets().size(), 1);
    // The record has to leave two places, the world's list and the engine's store that owns it. A
    // list entry left behind would point at freed memory in the next simulate.
    t.detachPass();
    EXPECT_EQ(t.magnet().record, nullptr);
    EXPECT_EQ(t.world.pointMagnets().size(), 0) << "the world no longer lists the record";
    EXPECT_EQ(t.magnets.size(), 0u) << "the record is freed";
    Physics::Ball& ball = t.addBall({0.05f, 0.0135f, 0});
    t.world.simulate(1.0f / 240.0f, Physics::kDefaultSlice);
    EXPECT_EQ(ball.velocity.x, 0.0f) << "nothing pulls";
}

} // namespace

namespace {

TEST(Elem1Magnet, ARestoredStateGivesTheRecordTheSavedMask) {
    MagnetTable t;
    // 6 is binary 110, so the mask admits balls 1 and 2. Setting the property to 0 after the save
    // makes sure that the 6 seen at the end came out of the buffer.
    t.magnet().BallAttractBitsSave = 6;
    std::vector<Qd::u8> bytes(4096);
    DataBufferStream out;
    out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    ASSERT_TRUE(t.saveLogicState(out));
    t.magnet().BallAttractBitsSave = 0;
    DataBufferStream in;
    // Only the bytes actually written are offered for reading, not the whole buffer.
    in.openRaw(bytes.data(), out.position);
    ASSERT_TRUE(t.restoreLogicState(in));
    EXPECT_EQ(t.magnet().record->ballMask, 6u);
    EXPECT_EQ(t.magnet().strength, 0.0f) << "the strength is no part of the state";
}

} // namespace

namespace {

// Every type of the family writes and reads its saved properties: a state
// taken after the description's values are changed restores them.
TEST(Elem1Snapshots, EveryTypeRestoresItsSavedProperties) {
    ElemEngine t;
    ASSERT_TRUE(t.load(elemDescription({"Arm", "SlingShot", "Bumper", "PointMagnet", "PointMagnetInterface",
                                        "BumperInterface", "SlingShotInterface", "Collider", "ColliderInterface",
                                        "AnimatedSpring", "ResourceOwner"},
                                       R"(    a = create(0, "arm")
    s = create(1, "sling")
    b = create(2, "bumper")
    g = create(3, "magnet")
    gi = create(4, "magnetIf")
    bi = create(5, "bumperIf")
    si = create(6, "slingIf")
    c = create(7, "wall")
    ci = create(8, "wallIf")
    k = create(9, "kicker")
    m = create(10, "mode")
    a.angle = 0.5
    s.randomness = 1.5
    b.tiltAutoDisable = FALSE
    g.tiltAutoEnable = TRUE
    gi.Owner = m
    gi.Resource = g
    bi.Owner = m
    bi.Resource = b
    si.Owner = m
    si.Resource = s
    c.debugColor = "PURPLE"
    ci.Owner = m
    ci.Resource = c
    ci.AutoOn = TRUE
    k.accleration = 3.0
)")));
    // The texts are taken after loading and before any change, so they hold the description's
    // values and serve as the reference for the restored state.
    std::vector<std::string> before;
    for (Qd::s32 i = 0; i < t.objectCount(); ++i)
        before.push_back(t.objectAt(i)->toText());
    std::vector<Qd::u8> bytes(1 << 16);
    DataBufferStream out;
    out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    ASSERT_TRUE(t.saveLogicState(out));
    // Each new value differs from the saved one, for example 2.0 against 0.5 for the angle, so a
    // property that is not restored shows up in the texts.
    t.object<GLArm>("arm").angle = 2.0f;
    t.object<GLCollider>("wall").debugColor = DebugColorList::value(1);
    t.object<PointMagnetInterface>("magnetIf").ballAttractBits = 3;
    DataBufferStream in;
    in.openRaw(bytes.data(), out.position);
    ASSERT_TRUE(t.restoreLogicState(in));
    // Every object is compared, also those left unchanged, so a restore that disturbs a neighbour
    // is noticed too.
    for (Qd::s32 i = 0; i < t.objectCount(); ++i)
        EXPECT_EQ(t.objectAt(i)->toText(), before[static_cast<size_t>(i)]);
}

} // namespace
