// The demo table's element fragment on the demo playfield: the nodes and
// logic of data/tables/demo/fragments/elements1.*, the playfield's own
// collision data, and the fragment's scripted flipper input.
#include "tests/elements/flipper_kicker_support.h"

#include "logic/core/text_loader.h"
#include "physics/effectors.h"
#include "physics/playfield_text.h"
#include "table/core/physics_play_table.h"
#include "table/elements/arm.h"
#include "table/elements/bumper.h"
#include "table/elements/element_nodes.h"
#include "table/elements/point_magnet.h"
#include "table/elements/slingshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Binary mode hands the parsers the bytes of the data file unchanged. A path that does not open
// gives an empty string and no error of its own.
std::string readSource(const std::string& path) {
    std::string full = KV_SOURCE_DIR;
    full.append("/").append(path);
    std::ifstream in(full, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The play table is a base of its own so that it is built before the play
// parts that keep its world.
struct DemoPlayTable {
    PhysicsPlayTable play;
};

// Bases are built in the order listed, so Elem1Types registers the element types before the
// GLEngine constructor runs, and the play table's world exists when ElementPlayParts takes a
// reference to it.
class DemoEngine : private Elem1Types, public DemoPlayTable, public GLEngine, public ElementScene, public ElementPlayParts {
public:
    DemoEngine() : GLEngine(400, 0), ElementPlayParts(play.world) {}
    // Shutting down in the destructor body ends the logic objects while the nodes member and the
    // play table base, which they can point into, still exist.
    ~DemoEngine() override { shutdown(); }

    Physics::World* physicsWorld() override { return &play.world; }
    Physics::SceneNode* findNode(const GLStr& name) override { return nodes.find(name); }
    bool attachBodyToNode(Physics::RigidBodyBase* body, const GLStr& name) override {
        return nodes.attach(body, name);
    }
    Qd::s32 acquireTexture(const GLStr&) override { return -1; }
    GLStr graphicsPath() override { return GLStr(); }
    void addRowModel(BigyoRowModel*) override {}
    void removeRowModel(BigyoRowModel*) override {}
    Qd::u32 bindPanelMaterials(BigyoRowModel&, Qd::s32) override { return 0; }
    void setPanelTexture(BigyoRowModel&, Qd::s32, Qd::s32, Qd::s32) override {}

    // Builds the whole table in dependency order: playfield, nodes, surface materials, logic text,
    // then the engine passes. A false return leaves the engine half built, so a test must stop
    // there.
    bool open(std::string& error) {
        std::vector<Qd::u8> record;
        // The chain stops at the first step that fails, so the error text is the one from that
        // step and the later steps do not run on missing data.
        if (!Physics::buildPlayfieldRecord(readSource("data/tables/demo/playfield/playfield.txt"), record, error) ||
            !play.loadPlayfield(record.data(), record.size(), error) ||
            !nodes.parse(readSource("data/tables/demo/fragments/elements1.nodes.txt"), error))
            return false;
        const struct {
            const char* name;
            float restitution, friction;
        } materials[] = {{"Plastic", 0.45f, 0.1f}, {"Rubber", 0.75f, 0.4f}, {"Metal", 0.35f, 0.08f},
                         {"Wood", 0.3f, 0.15f}, {"SuperRubber", 0.9f, 0.4f}};
        // Static and kinetic friction get the same number, for example 0.4 for both on Rubber, so
        // a ball meets no change in grip between sticking and sliding. The slot is looked up by
        // name, which keeps the table above independent of slot numbers.
        for (const auto& m : materials) {
            GLPhysicsMaterial pm;
            pm.restitution = m.restitution;
            pm.staticFriction = m.friction;
            pm.kineticFriction = m.friction;
            play.setMaterial(PhysicsPlayTable::materialSlot(m.name), pm);
        }
        std::string logic = readSource("data/tables/demo/fragments/elements1.py");
        if (!glLoadLogicText(logic.data(), static_cast<Qd::u32>(logic.size()), *this)) {
            error = "the fragment's logic does not load";
            return false;
        }
        // The pass order matters: objects must exist before they are bound, and be bound before
        // they are attached. The world's arrays are rebuilt after the attach pass, so they take in
        // what that pass added before anything starts or steps.
        createPass();
        bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
        attachPass();
        play.world.rebuildArrays();
        startPass();
        activatePass();
        resetPass();
        return true;
    }
    // Tries the registered name first and the object's own name second; the result is null when
    // neither matches.
    GLTarget* named(const char* n) {
        GLTarget* o = findObject(n);
        return o ? o : findObjectByOwnName(GLStr::fromText(n));
    }
    // Calls setPower through the logic's function table, the way a connected block would, with a
    // pointer to the bool as its argument. A failed ASSERT here returns from press only; the
    // calling test goes on, marked as failed.
    void press(const char* flipper, bool down) {
        GLTarget* o = named(flipper);
        ASSERT_NE(o, nullptr);
        o->getBoundFunction(o->findFunction(GLStr::fromText("setPower"))).call.invoke(&down);
    }
    // Physics steps first, so the process lists work on the contacts and positions of this same
    // frame. The list order is part of the behaviour: it matches the one ElemEngine::logicFrame
    // uses.
    void frame(float dt) {
        play.step(dt, 1.0f);
        time += dt;
        for (int list : {5, 7, 6, 4, 0, 2, 3})
            runProcessList(list, dt);
    }

    ElementNodeSet nodes;
};

struct Press {
    int frame;
    const char* flipper;
    bool down;
};

// "FRAME key|pad NAME down|up" lines; Left and LT work the left flipper,
// Right and RT the right one.
std::vector<Press> flipperScript(const std::string& text) {
    std::vector<Press> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing comment. Without a '#', find gives npos and substr keeps the whole
        // line.
        std::istringstream w(line.substr(0, line.find('#')));
        int frame;
        std::string device, name, state;
        // Blank lines, pure comments and lines with fewer than four fields fail this read and are
        // skipped without a message.
        if (!(w >> frame >> device >> name >> state))
            continue;
        bool left = name == "Left" || name == "LT";
        bool right = name == "Right" || name == "RT";
        // "120 key Left down" becomes {120, "LeftFlipper", true}. Other control names are dropped,
        // and a state other than "down" counts as a release. The device word is read only to get
        // past it.
        if (left || right)
            out.push_back(Press{frame, left ? "LeftFlipper" : "RightFlipper", state == "down"});
    }
    return out;
}

TEST(Elem1Demo, TheFragmentLoadsEveryElementWithItsBody) {
    DemoEngine t;
    std::string error;
    ASSERT_TRUE(t.open(error)) << error;
    EXPECT_EQ(t.nodes.count(), 10u);
    for (const char* arm : {"LeftFlipper", "RightFlipper"})
        EXPECT_NE(dynamic_cast<GLArm*>(t.named(arm))->body, nullptr) << arm;
    // A slingshot is made of two kicking halves, and it counts as loaded only when both exist.
    for (const char* sling : {"LeftSling", "RightSling"}) {
        auto* s = dynamic_cast<SlingShot*>(t.named(sling));
        EXPECT_TRUE(s->half1 && s->half2) << sling;
    }
    for (const char* bumper : {"BumperLeft", "BumperRight", "BumperBottom"})
        EXPECT_NE(dynamic_cast<GLBumper*>(t.named(bumper))->body, nullptr) << bumper;
    EXPECT_NE(dynamic_cast<GLPointMagnet*>(t.named("MagnetCore"))->record, nullptr);
}

// Each flipper in turn: a ball waits against its upper side near the pivot;
// the script's press (key Left at 120, pad RT at 400) sends it up.
TEST(Elem1Demo, TheScriptedFlippersHitTheBallUpThePlayfield) {
    std::vector<Press> script = flipperScript(readSource("data/tables/demo/fragments/elements1.input.txt"));
    // The cases below index the script directly, with 0 and 2 as the two presses, so its length is
    // pinned before they are used.
    ASSERT_EQ(script.size(), 4u);
    const struct {
        const char* flipper;
        Physics::Point3_float ball;
        int press;
    } cases[] = {{"LeftFlipper", {-0.0457f, 0.0135f, 0.4397f}, 0}, {"RightFlipper", {0.0157f, 0.0135f, 0.4397f}, 2}};
    for (const auto& c : cases) {
        // A new engine for each flipper keeps the first case's ball and flipper positions out of
        // the second.
        DemoEngine t;
        std::string error;
        ASSERT_TRUE(t.open(error)) << error;
        ASSERT_STREQ(script[static_cast<size_t>(c.press)].flipper, c.flipper);
        Physics::Ball* placed = t.play.addBall(c.ball, error);
        ASSERT_NE(placed, nullptr) << error;
        Physics::Ball& ball = *placed;
        const int pressAt = script[static_cast<size_t>(c.press)].frame;
        // Up the playfield is towards negative z, so "highest" and "fastestUp" are running
        // minimums. Starting at 1.0 lets the first real position, near 0.44, replace it; starting
        // at 0 makes only upward speeds count.
        float zAtPress = 0.0f, highest = 1.0f, fastestUp = 0.0f;
        // At 240 frames a second this is half a second for the ball to settle and 0.75 s after the
        // press. With the left press at 120 the loop runs from frame 0 to 299; with the right one
        // at 400, from 280 to 579.
        for (int f = pressAt - 120; f < pressAt + 180; ++f) {
            for (const Press& p : script)
                if (p.frame == f)
                    t.press(p.flipper, p.down);
            // Taken after the press has been sent but before the frame is stepped, so it is still
            // the resting position.
            if (f == pressAt)
                zAtPress = ball.position.z;
            t.frame(1.0f / 240.0f);
            if (f >= pressAt) {
                highest = std::min(highest, ball.position.z);
                fastestUp = std::min(fastestUp, ball.velocity.z);
            }
        }
        EXPECT_GT(zAtPress, 0.40f) << c.flipper << ": the ball still lies on the flipper when it fires";
        EXPECT_LT(fastestUp, -1.0f) << c.flipper << ": hit up the playfield";
        // A ball resting at z 0.44 has to get beyond z 0.19 to pass, which a mere nudge would not
        // do.
        EXPECT_LT(highest, zAtPress - 0.25f) << c.flipper;
    }
}

// The fragment's kickers sit where the ball meets them: a ball rolled at a
// bumper cap and at each slingshot face is kicked (the hit flag is set and
// the ball leaves faster than it came). The slingshots are struck on their
// lower halves.
TEST(Elem1Demo, TheFragmentsKickersKickTheBall) {
    const struct {
        const char* element;
        Physics::Point3_float from, velocity;
    } shots[] = {
        {"BumperBottom", {-0.01f, 0.0135f, -0.06f}, {0.0f, 0.0f, -1.0f}},
        {"BumperLeft", {-0.08f, 0.0135f, -0.17f}, {0.0f, 0.0f, -1.0f}},
        {"LeftSling", {-0.04f, 0.0135f, 0.33f}, {-1.0f, 0.0f, 0.0f}},
        {"RightSling", {0.03f, 0.0135f, 0.30f}, {1.0f, 0.0f, 0.0f}},
    };
    for (const auto& shot : shots) {
        DemoEngine t;
        std::string error;
        ASSERT_TRUE(t.open(error)) << error;
        Physics::Ball* ball = t.play.addBall(shot.from, error);
        ASSERT_NE(ball, nullptr) << error;
        ball->velocity = shot.velocity;
        // Collected over all frames, because the flag may be set in one frame and gone in the
        // next.
        bool hit = false;
        float fastest = 0.0f;
        for (int f = 0; f < 60; ++f) {
            t.frame(1.0f / 240.0f);
            // Both casts are tried for each shot; the one that does not fit the element's type
            // gives null and is skipped.
            if (auto* b = dynamic_cast<GLBumper*>(t.named(shot.element)))
                hit = hit || b->body->hit;
            if (auto* s = dynamic_cast<SlingShot*>(t.named(shot.element)))
                hit = hit || s->half1->hit || s->half2->hit;
            // The ball starts at speed 1.0, so a peak above 1.2 means that it gained speed and did
            // not just bounce back.
            fastest = std::max(fastest, std::sqrt(ball->velocity.lengthSquared()));
        }
        EXPECT_TRUE(hit) << shot.element;
        EXPECT_GT(fastest, 1.2f) << shot.element;
    }
}

TEST(Elem1Demo, BrokenNodeTextsAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"node A 0 0 0\nend\n", "line 1: expected node NAME X Y Z YAW [hinge-up|hinge-down]"},
        {"node A 0 0 0 0 sideways\nend\n", "line 1: expected hinge-up or hinge-down, not \"sideways\""},
        {"node A 0 0 nan 0\nend\n", "line 1: expected node NAME X Y Z YAW [hinge-up|hinge-down]"},
        {"node A 0 0 0 0\nnode B 0 0 0 0\n", "line 2: node inside node A (missing \"end\")"},
        {"post 0 0 0.02 0.04 8 Rubber\n", "line 1: shape line outside a node"},
        {"end\n", "line 1: \"end\" without a node"},
        {"node A 0 0 0 0\nend\nnode A 1 0 0 0\nend\n", "line 3: second node A"},
        {"node A 0 0 0 0\n", "line 2: node A has no \"end\""},
        {"# c\nnode A 0 0 0 0\n\npost 0 0 0.02\nend\n", "line 4: shape of A: "},
    };
    for (const auto& c : cases) {
        ElementNodeSet set;
        std::string error;
        EXPECT_FALSE(set.parse(c.text, error)) << c.text;
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
        // A refused text leaves nothing behind, even when an earlier node was complete, as in the
        // "second node A" case.
        EXPECT_EQ(set.count(), 0u);
    }
    // Every cut of the real text either parses or is refused; none crashes.
    std::string text = readSource("data/tables/demo/fragments/elements1.nodes.txt");
    // Steps of 7 characters make the cuts fall inside words, numbers and line ends alike. A cut
    // between two nodes may parse; a refusal must carry a message.
    for (size_t n = 0; n < text.size(); n += 7) {
        ElementNodeSet set;
        std::string error;
        bool parsed = set.parse(text.substr(0, n), error);
        EXPECT_TRUE(parsed || !error.empty());
    }
}

} // namespace
