// The demo table's additions: the logic fragment loads on its own over the
// nodes of the bodies fragment, every element finds its node and body, and a
// ball pushing the vari-target moves the flag through the mover.
#include "tests/elements/target_panel_support.h"

#include "physics/diverter.h"
#include "physics/playfield_text.h"
#include "physics/vari_target.h"
#include "table/elements/button.h"
#include "table/elements/collider.h"
#include "table/elements/diverter.h"
#include "table/elements/object_mover.h"
#include "table/elements/vari_target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
// A file that cannot be opened gives an empty string and no error, so callers have to check for
// that themselves.
std::string readFragment(const char* name) {
    std::string path = KV_SOURCE_DIR;
    path.append("/data/tables/demo/fragments/").append(name);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Nodes and their shapes from the bodies fragment; false with a reason.
bool addFragmentNodes(Elem2Engine& e, const std::string& text, std::string& error) {
    // The text is read line by line: "node" opens a block, "lift" sets its height offset, and
    // other lines are gathered as shape text until the next "node" or the end. Lines before the
    // first node are dropped.
    std::istringstream in(text);
    std::string line, name, shapes;
    float lift = 0.0f;
    Qd::Matrix_float m;
    // Closes the block gathered so far. It runs at each new "node" line and once after the last
    // line; before the first node the name is empty and there is nothing to do.
    auto finish = [&]() -> bool {
        if (name.empty())
            return true;
        Physics::PlayfieldSource source;
        if (!Physics::parsePlayfieldText(shapes, source, error))
            return false;
        // A block without triangles is a bare transform and gets no mesh.
        if (source.triangles.empty()) {
            e.addNode(name, m);
            return true;
        }
        // The lift is applied here, after parsing, so its line may stand anywhere within the
        // block.
        for (Physics::SourceTriangle& t : source.triangles) {
            t.a.y += lift;
            t.b.y += lift;
            t.c.y += lift;
        }
        std::vector<Physics::SourceTriangle> tris = source.triangles;
        e.shapes[name] = physics_test::meshOf(tris, source.cellSize);
        e.addNode(name, m);
        return true;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "node") {
            if (!finish())
                return false;
            // The first nine values are the three axes. A line that ends after its position keeps
            // the identity set here.
            float v[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            float at[3] = {};
            words >> name >> at[0] >> at[1] >> at[2];
            for (float& x : v)
                if (!(words >> x))
                    break;
            m = elem2Matrix({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, {at[0], at[1], at[2]});
            // Reset for the new block; otherwise it would inherit the shapes and lift of the
            // previous node.
            shapes.clear();
            lift = 0.0f;
        } else if (first == "lift") {
            words >> lift;
        } else if (!name.empty()) {
            shapes += line + "\n";
        }
    }
    return finish();
}
} // namespace

TEST(DemoElementsFragment, LoadsOverItsNodesAndALockMovesTheFlag) {
    Elem2Engine e;
    e.world.setGravity(Physics::kDefaultGravity.x, Physics::kDefaultGravity.y, Physics::kDefaultGravity.z);
    std::string error;
    // The nodes come first because the logic refers to them by name when it loads.
    ASSERT_TRUE(addFragmentNodes(e, readFragment("elements2.bodies.txt"), error)) << error;
    std::string logic = readFragment("elements2.py");
    ASSERT_FALSE(logic.empty());
    ASSERT_TRUE(e.load(logic));
    for (const char* n : {"mode", "gate", "gateIf", "target", "targetIf", "buttonBody", "button", "flag", "flagIf",
                          "flagToB"})
        ASSERT_NE(e.findObject(n), nullptr) << n;
    EXPECT_NE(e.object<GLDiverter>("gate").body, nullptr);
    EXPECT_NE(e.object<GLVariTarget>("target").body, nullptr);
    EXPECT_NE(e.object<GLCollider>("buttonBody").body, nullptr);
    EXPECT_EQ(e.object<ObjectMover>("flag").positionCount, 2);
    e.call("mode", "activate");
    EXPECT_TRUE(e.object<VariTargetInterface>("targetIf").active) << "switched on by the mode";
    EXPECT_TRUE(e.object<DiverterInterface>("gateIf").active);
    // The flag starts at position 0, so the 1 expected after the lock is a real change.
    EXPECT_EQ(e.object<ObjectMover>("flag").Pos, 0);
    // A ball rolls up the table into the vari-target's face.
    e.addBall({-0.09f, Physics::kBallRadius, 0.06f}, {0, 0, -1.5f});
    // These frames have to cover the roll to the target, the lock and the flag's whole move.
    e.frames(120);
    EXPECT_GT(e.object<GLVariTarget>("target").body->lockTime, 0.0f);
    EXPECT_EQ(e.object<ObjectMover>("flag").Pos, 1) << "the lock moved the flag to mark B";
    // The mover writes to the node itself: the y of its translation must be exactly the end height
    // and not a value on the way there.
    EXPECT_EQ(e.node("flag").local.m[3][1], 0.03f);
}
