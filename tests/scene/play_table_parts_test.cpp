// The play table's parts on their own: bodies and sensors bound to
// nodes and taken out of the world again, point-magnet records, animation
// players advancing with the scaled step time, panels without a model, and
// the ball list without a table logic root.
#include "tests/scene/scene_test_support.h"

#include "physics/spinner.h"
#include "table/elements/bigyo_row_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Solid, Volume and Other carry collision shapes, while Bare has a position and no shape, so a
// test can tell "node not found" from "node found without a shape". Each node has its own offset,
// which shows up in a bound body's position: 0.1 in x for Solid, 0.01 in y for Bare.
const char* const Nodes = "node Solid 0.1 0 0\n"
                          "post 0 0 0.02 0.03 8 Metal\n"
                          "end\n"
                          "node Volume -0.1 0 0\n"
                          "wall -0.02 0 0.02 0 0.03 2 Plastic\n"
                          "end\n"
                          "node Other 0 0 -0.2\n"
                          "wall -0.02 0 0.02 0 0.03 2 Plastic\n"
                          "end\n"
                          "node Bare 0 0.01 0.2\n"
                          "end\n";

GLStr text(const char* s) { return GLStr::fromText(s); }

// Loads the nodes into a new play table for each test, so bodies, sensors, players and balls added
// by one test can't reach the next.
struct Parts : ::testing::Test {
    NodeTextPlayTable play;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(play.loadNodes(Nodes, error)) << error;
    }
    // Rebuilds the world's arrays before the lookup, so the answer reflects the bodies present now
    // and not an earlier build. A negative index means the body is not in the world's list.
    bool listed(const Physics::RigidBodyBase* b) {
        play.world.rebuildArrays();
        return play.world.indexOfBody(b) >= 0;
    }
};

TEST_F(Parts, TheThreeBindingsShareOneNodeAndDifferInListing) {
    // The elements list their bodies themselves; a missing or bare node is refused.
    Physics::RigidBody element;
    // The cast picks the binding: ElementScene and BallPlayfield both offer attachBodyToNode with
    // the same arguments, but differ in listing, in setting the body's node and in what they do
    // with a bare node.
    EXPECT_FALSE(static_cast<ElementScene&>(play).attachBodyToNode(&element, text("Bare")));
    EXPECT_FALSE(static_cast<ElementScene&>(play).attachBodyToNode(&element, text("Missing")));
    ASSERT_TRUE(static_cast<ElementScene&>(play).attachBodyToNode(&element, text("Solid")));
    EXPECT_EQ(element.node, play.nodes().find("Solid"));
    EXPECT_EQ(element.shape, play.nodes().find("Solid")->shape.get());
    EXPECT_FLOAT_EQ(element.position.x, 0.1f);
    EXPECT_FALSE(listed(&element));

    // The ball handling's bodies are listed when the node has a shape, and
    // a bare node still places them.
    Physics::RigidBody surface, carrier;
    // Solid is already bound to the element, and a second body still gets the same shape. The node
    // owns that shape and the bodies hold plain pointers to it.
    ASSERT_TRUE(static_cast<BallPlayfield&>(play).attachBodyToNode(&surface, text("Solid")));
    EXPECT_TRUE(listed(&surface));
    EXPECT_EQ(surface.node, nullptr) << "the ball handling moves its bodies itself";
    EXPECT_EQ(surface.shape, play.nodes().find("Solid")->shape.get());
    // True here means that the node was found and the body placed, not that the body was listed; a
    // missing name still gives false.
    ASSERT_TRUE(static_cast<BallPlayfield&>(play).attachBodyToNode(&carrier, text("Bare")));
    EXPECT_FALSE(listed(&carrier));
    EXPECT_FLOAT_EQ(carrier.position.y, 0.01f);
    EXPECT_FALSE(static_cast<BallPlayfield&>(play).attachBodyToNode(&carrier, text("Missing")));

    // The sensor side's responsive bodies: bound, listed, taken out again.
    Physics::Spinner spinner;
    ASSERT_TRUE(static_cast<GLSensorSide&>(play).attachBodyToNode(text("Solid"), spinner));
    play.addResponsiveBody(spinner);
    EXPECT_TRUE(listed(&spinner));
    play.detachBody(spinner);
    EXPECT_FALSE(listed(&spinner));
    // The surface hangs on the same node as the spinner, so this shows that detaching goes by body
    // and not by node.
    EXPECT_TRUE(listed(&surface)) << "the others stay listed";

    Qd::Matrix_float m;
    ASSERT_TRUE(play.nodeMatrix(text("Bare"), m));
    // Row 3 of the matrix holds the translation, so element [3][2] is Bare's z.
    EXPECT_FLOAT_EQ(m.m[3][2], 0.2f);
    EXPECT_EQ(play.sceneNode(text("Missing")), nullptr);
    EXPECT_EQ(play.findNode(text("Volume")), play.nodes().find("Volume"));
}

TEST_F(Parts, DetachingOneSensorKeepsTheOthersAndTheirBallSets) {
    Physics::Sensor a, b;
    Physics::WireSensor wire;
    EXPECT_FALSE(play.attachSensorToNode(text("Bare"), a)) << "no collision description";
    ASSERT_TRUE(play.attachSensorToNode(text("Volume"), a));
    ASSERT_TRUE(play.attachSensorToNode(text("Other"), b));
    // A wire sensor needs no collision description: the bare node that was refused for a mesh
    // sensor is accepted here and supplies the rest matrix.
    ASSERT_TRUE(play.attachWireSensorToNode(text("Bare"), wire));
    EXPECT_EQ(wire.restMatrix.m[3][1], 0.01f);
    Physics::PointMagnet* magnet = play.addPointMagnet();
    // The masks are set by hand, without balls, and differ from each other (4 and 6), so a reset
    // or a swap of previous and current would show. Once a is gone, b is entry 0 and must bring
    // its masks along.
    b.previousMask = 4;
    b.currentMask = 6;
    wire.currentMask = 1;
    play.detachSensor(a);
    ASSERT_EQ(play.world.meshSensors().count(), 1);
    EXPECT_EQ(play.world.meshSensors()[0], &b);
    EXPECT_EQ(b.previousMask, 4u);
    EXPECT_EQ(b.currentMask, 6u);
    ASSERT_EQ(play.world.wireSensors().count(), 1);
    EXPECT_EQ(wire.currentMask, 1u);
    play.detachWireSensor(wire);
    EXPECT_EQ(play.world.wireSensors().count(), 0);
    // A released magnet record leaves the world's list; the others stay.
    Physics::PointMagnet* other = play.addPointMagnet();
    ASSERT_EQ(play.world.pointMagnets().count(), 2);
    play.releasePointMagnet(magnet);
    ASSERT_EQ(play.world.pointMagnets().count(), 1);
    EXPECT_EQ(play.world.pointMagnets()[0], other);
    play.detachSensor(b);
    EXPECT_EQ(play.world.pointMagnets().count(), 1) << "rebuilding the lists keeps the magnet";
}

TEST_F(Parts, PlayersAdvanceWithTheScaledStepAndReportTheirEnd) {
    SceneAnimation a;
    a.name = "door";
    a.frameRate = 8.0f;
    a.clips.push_back({"open", 0.0f, 4.0f});
    std::string error;
    ASSERT_TRUE(play.addClipAnimation(a, error)) << error;
    EXPECT_FALSE(play.addClipAnimation(a, error)) << "a name is taken once";
    EXPECT_EQ(error, "second animation door");
    // NaN is tried as well because a check such as rate <= 0 is false for it and would let it
    // through.
    for (float rate : {0.0f, -1.0f, std::nanf("")}) {
        SceneAnimation bad = a;
        bad.name = "bad";
        bad.frameRate = rate;
        EXPECT_FALSE(play.addClipAnimation(bad, error)) << rate;
    }
    SceneAnimation longName = a;
    longName.name = "long";
    // 25 characters is one more than the record can hold; the name is refused rather than cut
    // short.
    longName.clips[0].name = std::string(25, 'x');
    EXPECT_FALSE(play.addClipAnimation(longName, error)) << "a clip record holds 24 bytes of name";
    // Both overloads answer null for an unknown name. The form with a number returns a
    // MechanismClipPlayer, the one without a GLElementAnimation.
    EXPECT_EQ(play.addAnimation(text("window")), nullptr);
    EXPECT_EQ(play.addAnimation(text("window"), 2), nullptr);
    GLElementAnimation* element = play.addAnimation(text("door"));
    MechanismClipPlayer* mechanism = play.addAnimation(text("door"), 3);
    ASSERT_TRUE(element && mechanism);
    // Record 1 belongs to the second successful call, so the two failed requests for "window" took
    // no record.
    EXPECT_EQ(play.playerAnimation(1), "door");
    EXPECT_EQ(element->findClip(text("open")), 0);
    EXPECT_EQ(element->findClip(text("shut")), -1);
    element->play(0);
    mechanism->playClip(0);
    EXPECT_TRUE(element->isPlaying());
    // Half speed: the clip's 0.5 s take 1 s of table time, 8 steps of 0.125 s
    // reach its end and the ninth passes it.
    for (int i = 0; i < 8; ++i) {
        // Each step advances 0.125 * 0.5 = 0.0625 s, which is half a frame at 8 frames a second.
        // Eight steps land exactly on frame 4, without rounding since these values are exact in
        // binary, and standing on the last frame does not yet count as finished.
        play.step(0.125f, 0.5f);
        EXPECT_EQ(play.finishedAnimations.count(), 0) << i;
    }
    play.step(0.125f, 0.5f);
    ASSERT_EQ(play.finishedAnimations.count(), 2);
    // The list holds MechanismClipPlayer pointers, so the element's player, record 0, is compared
    // through that type. The entries come in record order.
    EXPECT_EQ(play.finishedAnimations[0], static_cast<const MechanismClipPlayer*>(&play.player(0)));
    EXPECT_EQ(play.finishedAnimations[1], mechanism);
    EXPECT_FALSE(element->isPlaying());
    play.step(0.1f, 1.0f);
    EXPECT_EQ(play.finishedAnimations.count(), 0) << "reported once";
    // A paused table does not advance its players.
    mechanism->playClip(0);
    // Twenty steps of 0.1 s make 2 s, four times the clip's length, so an advancing player would
    // have stopped long before the check.
    play.physicsPause = 1;
    for (int i = 0; i < 20; ++i)
        play.step(0.1f, 1.0f);
    EXPECT_TRUE(mechanism->playing);
}

TEST(PlayTableNodes, TheNodeTextsAnimationsPlayAndTakeTheirNames) {
    NodeTextPlayTable play;
    std::string error;
    ASSERT_TRUE(play.loadNodes("animation cap 30\nclip hit 0 6\nend\nnode A 0 0 0\nend\n", error)) << error;
    GLElementAnimation* cap = play.addAnimation(text("cap"));
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->findClip(text("hit")), 0);
    cap->play(0);
    // 48 steps of 1/240 s reach frame 6, the clip's end, and the 49th step passes it.
    for (int i = 0; i < 48; ++i)
        play.step(1.0f / 240.0f, 1.0f);
    EXPECT_TRUE(cap->isPlaying()) << "six frames at 30 a second last 0.2 s";
    play.step(1.0f / 240.0f, 1.0f);
    EXPECT_FALSE(cap->isPlaying());
    // Animations from the node text and those added by this overload share one set of names.
    EXPECT_FALSE(play.addClipAnimation("cap", std::make_unique<Qd::Fp::Animation>())) << "the name is taken";
}

TEST_F(Parts, WithoutAModelPanelsStayUnboundAndTheirTexturesAreNamedInTheCache) {
    // The part materials live in the table model: a table without one binds
    // no panel (tests/scene/play_table_owned_test.cpp binds them over a model).
    play.graphicsPrefix = "gfx/";
    EXPECT_TRUE(play.graphicsPath().equalsText("gfx/"));
    const Qd::s32 a = play.acquireTexture(text("parts_test_a.qdt"));
    const Qd::s32 b = play.acquireTexture(text("parts_test_b.qdt"));
    EXPECT_GE(a, 0);
    EXPECT_NE(a, b);
    // Asking again for a name returns the slot it already has; an empty name gets -1 and no slot.
    EXPECT_EQ(play.acquireTexture(text("parts_test_a.qdt")), a);
    EXPECT_EQ(play.acquireTexture(text("")), -1);
    BigyoRowModel model(&play);
    play.addRowModel(&model);
    play.addRowModel(&model);
    EXPECT_EQ(play.rowModelCount(), 1) << "listed once";
    model.addRow("Volume", 2, 0.0f, 10.0f, false);
    play.resetForNewGame();
    EXPECT_EQ(model.samplers(), 0u);
    // The slot is a valid one, so the -1 read back comes from the missing binding and not from a
    // bad texture.
    play.setPanelTexture(model, 1, 0, a);
    EXPECT_EQ(play.panelTexture(model, 1, 0), -1);
    // One part above the limit gives 0, the same answer as a model with nothing bound.
    EXPECT_EQ(play.bindPanelMaterials(model, PlayTable::MaxPanelParts + 1), 0u);
    play.removeRowModel(&model);
    EXPECT_EQ(play.rowModelCount(), 0);
}

TEST_F(Parts, WithoutATableTheBallListIsThePlayTables) {
    std::string error;
    Physics::Ball* b = play.addBall({0, 0.0135f, 0}, error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_EQ(play.ballCount(), 1);
    EXPECT_EQ(play.physicsBall(0), b);
    // An index past either end of the list gives null.
    EXPECT_EQ(play.physicsBall(1), nullptr);
    EXPECT_EQ(play.physicsBall(-1), nullptr);
    EXPECT_FALSE(play.ballCaptured(0));
    EXPECT_TRUE(play.ballPhysicsOn(0));
    // ballPhysicsOn follows the ball's own active field, so clearing it is enough to change the
    // answer.
    b->active = 0;
    EXPECT_FALSE(play.ballPhysicsOn(0));
    EXPECT_EQ(play.logicVersion(), 2);
}

} // namespace
