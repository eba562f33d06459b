// The node text of tables played without their scene model: the three
// placements, hinged frames, lift sections and cell sizes, refusals with
// their line, and the demo table's node file.
#include "table/nodes/scene_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// Reads the file in binary so its bytes reach the parser unchanged. A file that can't be opened
// gives an empty string, not an error, so a caller has to check that something was loaded.
std::string readSource(const std::string& path) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rows 0 to 2 of the world matrix are the node's x, y and z axes in table space; row 3 is its
// position.
Physics::Point3_float row(SceneTableNode& n, int r) { return n.world.getRow(r); }

// The tolerance is needed because a yaw of 90 goes through floating-point arithmetic and need not
// give exact zeros and ones.
void expectNear(const Physics::Point3_float& a, const Physics::Point3_float& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// The highest corner of a node's shape along its own y and z axes.
float shapeTop(const Physics::Mesh& m, int axis) {
    // A start value far below any real table height: a mesh without triangles returns it unchanged
    // and so fails the callers' comparisons with 0.
    float top = -1e9f;
    for (const Physics::Triangle& t : m.triangles) {
        // A triangle stores one corner and two edge vectors, so the second and third corners are
        // sums from the first.
        const Physics::Point3_float corners[3] = {t.a, t.a.add(t.e1), t.a.add(t.e2)};
        for (const auto& c : corners)
            top = std::max(top, axis == 1 ? c.y : c.z);
    }
    return top;
}

TEST(SceneNodes, ThePlacementsGiveTheirFrames) {
    SceneNodeSet set;
    std::string error;
    // One text covers each placement form: position alone, position with yaw, yaw with a hinge
    // word, and nine numbers giving the three axes. It also puts a comment behind a node's numbers
    // and mixes cell and lift with a shape.
    ASSERT_TRUE(set.parse("node Plain 1 2 3\nend\n"
                          "node Turned 0 0 0 90\nend\n"
                          "node Hinge 0 0 0 90 hinge-down\n"
                          "box 0 0 0.05 0 0.01 0.03 4 Rubber\nend\n"
                          "node Rows 0.5 0 0  0 0 -1  0 1 0  1 0 0  # a comment\n"
                          "cell 0.005\n"
                          "lift -0.02\n"
                          "box -0.01 0 0.01 0 0.003 0.02 4 Metal\n"
                          "end\n",
                          error))
        << error;
    ASSERT_EQ(set.count(), 4u);
    SceneTableNode& plain = *set.find("Plain");
    expectNear(row(plain, 0), {1, 0, 0}, "plain x");
    expectNear(row(plain, 3), {1, 2, 3}, "plain position");
    // A node with no shape lines has a null shape, so code that uses the mesh must test for it.
    EXPECT_EQ(plain.shape, nullptr);
    expectNear(row(*set.find("Turned"), 0), {0, 0, 1}, "yaw 90 turns x onto +z");
    SceneTableNode& hinge = *set.find("Hinge");
    expectNear(row(hinge, 0), {0, 0, 1}, "hinge x");
    expectNear(row(hinge, 2), {0, -1, 0}, "hinge-down third axis");
    // The box spans heights 0 to 0.03 on the table. The hinged third axis points down, so in the
    // node's frame these become 0 to -0.03 and the highest value along axis 2 is 0.
    ASSERT_NE(hinge.shape, nullptr);
    // The 3 cm tall box stands along the hinged node's third axis (down).
    EXPECT_NEAR(shapeTop(*hinge.shape, 2), 0.0f, 1e-5f);
    SceneTableNode& rows = *set.find("Rows");
    expectNear(row(rows, 0), {0, 0, -1}, "rows x");
    expectNear(row(rows, 2), {1, 0, 0}, "rows z");
    ASSERT_NE(rows.shape, nullptr);
    // This node's second row is (0, 1, 0), so its y axis is still up and the lift shows directly:
    // 0 to 0.02 shifted by -0.02 gives -0.02 to 0.
    EXPECT_NEAR(shapeTop(*rows.shape, 1), 0.0f, 1e-5f) << "2 cm tall, lifted 2 cm down";
    EXPECT_NEAR(rows.shape->cellSize, 0.005f, 1e-7f);
    EXPECT_EQ(set.find("rows"), nullptr) << "names are case-sensitive";
}

TEST(SceneNodes, MalformedTextsAreRefusedWithTheirLine) {
    // One character more than the 63 a name may have, used for both nodes and animations.
    const std::string longName(64, 'n');
    const struct {
        // A std::string and not a C string, because one case holds a NUL character in its middle
        // and would be cut short there.
        std::string text;
        const char* error;
    } cases[] = {
        {"node A 0 0\nend\n", "line 1: expected node NAME X Y Z"},
        {"node A 0 0 0 0 0\nend\n", "line 1: expected node NAME X Y Z"},
        {"node A 0 0 0 0 sideways\nend\n", "line 1: expected hinge-up or hinge-down, not \"sideways\""},
        {"node A 0 0 0 hinge-up\nend\n", "line 1: expected node NAME X Y Z"},
        {"node A 0 0 0  1 0 0  0 1 0  1 0 0 hinge-up\nend\n", "line 1: expected node NAME X Y Z"},
        {"node A 0 0 nan\nend\n", "line 1: expected node NAME X Y Z"},
        {"node A 0 0 1e30\nend\n", "line 1: number 1e30 out of range"},
        {"node A 0 0 0  1 0 0  0 2 0  0 0 1\nend\n", "line 1: rotation rows are not orthonormal"},
        {"node A 0 0 0  1 0 0  1 0 0  0 0 1\nend\n", "line 1: rotation rows are not orthonormal"},
        {"node " + longName + " 0 0 0\nend\n", "line 1: node name longer than 63 characters"},
        {"node A\x01 0 0 0\nend\n", "line 1: control character in node name"},
        {"node A 0 0 0\nnode B 0 0 0\n", "line 2: node inside node A (missing \"end\")"},
        {"post 0 0 0.02 0.04 8 Rubber\n", "line 1: \"post\" outside a node"},
        {"lift 0.1\n", "line 1: \"lift\" outside a node"},
        {"end\n", "line 1: \"end\" outside a node"},
        {"node A 0 0 0\nend now\n", "line 2: unexpected \"now\" after end"},
        {"node A 0 0 0\nend\nnode A 1 0 0\nend\n", "line 3: second node A"},
        {"node A 0 0 0\n", "line 2: node A has no \"end\""},
        {"node A 0 0 0\nlift x\nend\n", "line 2: expected lift NUMBER"},
        {"node A 0 0 0\nlift 5000\nend\n", "line 2: lift out of range"},
        {"node A 0 0 0\ncell 0\nend\n", "line 2: cell size must be 0.001 to 10"},
        {"node A 0 0 0\ncell 0.01 0.02\nend\n", "line 2: expected cell NUMBER"},
        // The playfield reader's own line numbers map back to the text.
        {"# c\nnode A 0 0 0\n\npost 0 0 0.02\nend\n", "line 4: shape of A: "},
        {"node A 0 0 0\npost 0 0 0.02 0.04 8 Rubber\nlift 0.01\n\nbogus 1\nend\n", "line 5: shape of A: "},
        {"node A 0 0 0\n" + std::string(600, 'x') + "\nend\n", "line 2: longer than 512 characters"},
        {"node A 0 0 0 1 1 1 1 1 1 1 1 1 1 1\nend\n", "line 1: too many words"},
        {std::string("node A 0 0 0\n\0\nend\n", 17), "line 2: NUL character"},
        // A grid of millions of cells would take seconds to build.
        {"node A 0 0 0\ncell 0.005\nbox 0 10 1 0 2 0.02 4 Metal\nend\n",
         "line 4: shape of A: more than 1048576 collision grid cells in all"},
        // Shape numbers are checked as floats: 1e39 does not fit one, and a
        // hinged node turns its infinities into NaN.
        {"node H 0 0 0 90 hinge-down\nwall 1e39 0 1e39 1 0.03 1 2\nend\n",
         "line 2: shape of H: number 1e39 out of range (lengths within 1000 m)"},
        {"node H 0 0 0 90 hinge-up\nlift 1000\nwall -1000 0 1000 1 1000 1 2\nend\n",
         "line 4: shape of H: more than 1048576 collision grid cells in all"},
        // Animations and their clips.
        {"animation door\nend\n", "line 1: expected animation NAME FPS"},
        {"animation door 0\nend\n", "line 1: frame rate must be above 0 and at most 1000"},
        {"animation door inf\nend\n", "line 1: expected animation NAME FPS"},
        {"animation door 30\nclip open 5 4\nend\n", "line 2: clip frames must run forwards"},
        {"animation door 30\nclip open -1 4\nend\n", "line 2: clip frames must run forwards"},
        {"animation door 30\nclip open 0\nend\n", "line 2: expected clip NAME START END"},
        {"animation door 30\nclip open 0 1\nclip open 2 3\nend\n", "line 3: second clip open in animation door"},
        {"animation door 30\nend\nanimation door 60\nend\n", "line 3: second animation door"},
        {"animation door 30\nnode A 0 0 0\nend\n", "line 2: \"node\" inside animation door"},
        {"node A 0 0 0\nanimation door 30\nend\n", "line 2: animation inside node A"},
        {"clip open 0 1\n", "line 1: \"clip\" outside a node"},
        {"animation door 30\nclip open 0 1\n", "line 3: animation door has no \"end\""},
        {"animation " + longName + " 30\nend\n", "line 1: animation name longer than 63 characters"},
    };
    for (const auto& c : cases) {
        // A fresh set for each case, so that the many nodes named A can't collide with one from an
        // earlier case.
        SceneNodeSet set;
        std::string error;
        EXPECT_FALSE(set.parse(c.text, error)) << c.text;
        // Only the start is compared: the "shape of A: " cases pin the line and the node but leave
        // the rest of the wording to the playfield reader.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.text;
        // A refusal leaves nothing behind, not even blocks that were complete before the bad line.
        // In the "second node A" case the first A had already ended, yet the count must be 0.
        EXPECT_EQ(set.count(), 0u) << c.text;
        EXPECT_TRUE(set.animations().empty()) << c.text;
        EXPECT_EQ(set.find("A"), nullptr);
    }
}

TEST(SceneNodes, CountsAreBounded) {
    std::string many;
    for (std::size_t i = 0; i <= SceneNodeSet::MaxNodes; ++i)
        many += "node n" + std::to_string(i) + " 0 0 0\nend\n";
    SceneNodeSet set;
    std::string error;
    EXPECT_FALSE(set.parse(many, error));
    EXPECT_EQ(error, "line 8193: more than 4096 nodes");

    std::string lines = "node A 0 0 0\n";
    for (std::size_t i = 0; i <= SceneNodeSet::MaxShapeLinesPerNode; ++i)
        lines += "lift 0\n";
    EXPECT_FALSE(set.parse(lines + "end\n", error));
    EXPECT_EQ(error, "line 1026: node A has more than 1024 shape lines");

    // The text is a single overlong line, which would also break the 512-character limit. The
    // expected message has no line number, so the total size must be checked before any line is
    // read.
    EXPECT_FALSE(set.parse(std::string(SceneNodeSet::MaxTextBytes + 1, '#'), error));
    EXPECT_EQ(error, "node text longer than 1048576 bytes");
}

TEST(SceneNodes, AnimationsKeepTheirClipsInOrderAndAreBounded) {
    SceneNodeSet set;
    std::string error;
    // The clip "idle 6 6" starts and ends on the same frame and is accepted; only an end before
    // the start is refused. Node and animation blocks may follow each other in any order.
    ASSERT_TRUE(set.parse("animation cap 30\nclip hit 0 6\nclip idle 6 6\nend\nnode A 0 0 0\nend\n"
                          "animation door 60\nend\n",
                          error))
        << error;
    ASSERT_EQ(set.animations().size(), 2u);
    const SceneAnimation& cap = set.animations()[0];
    EXPECT_EQ(cap.name, "cap");
    EXPECT_EQ(cap.frameRate, 30.0f);
    ASSERT_EQ(cap.clips.size(), 2u);
    EXPECT_EQ(cap.clips[0].name, "hit");
    EXPECT_EQ(cap.clips[0].endFrame, 6.0f);
    EXPECT_EQ(cap.clips[1].name, "idle");
    EXPECT_TRUE(set.animations()[1].clips.empty());
    EXPECT_NE(set.find("A"), nullptr);

    std::string clips = "animation many 30\n";
    for (std::size_t i = 0; i <= SceneNodeSet::MaxClipsPerAnimation; ++i)
        clips += "clip c" + std::to_string(i) + " 0 1\n";
    EXPECT_FALSE(set.parse(clips + "end\n", error));
    EXPECT_EQ(error, "line 152: animation many has more than 150 clips");
    std::string animations;
    for (std::size_t i = 0; i <= SceneNodeSet::MaxAnimations; ++i)
        animations += "animation a" + std::to_string(i) + " 30\nend\n";
    EXPECT_FALSE(set.parse(animations, error));
    EXPECT_EQ(error, "line 513: more than 256 animations");
}

TEST(SceneNodes, EveryCutOfADemoNodeTextParsesOrIsRefused) {
    SceneNodeSet set;
    std::string error;
    const std::string text = readSource("data/tables/demo/fragments/elements1.nodes.txt");
    ASSERT_TRUE(set.parse(text, error)) << error;
    // Without this check an empty text could skip the loop below and let the test pass with
    // nothing tried.
    ASSERT_GT(set.count(), 0u);
    // A step of 29 bytes makes the cuts fall at varied places within words, numbers and blocks
    // while keeping the number of parses low. The first cut is the empty text.
    for (size_t n = 0; n < text.size(); n += 29) {
        SceneNodeSet cut;
        bool parsed = cut.parse(text.substr(0, n), error);
        // A cut between two blocks may be valid, so both outcomes are accepted, but a refusal has
        // to name its line.
        EXPECT_TRUE(parsed || error.rfind("line ", 0) == 0) << n;
    }
}

} // namespace
