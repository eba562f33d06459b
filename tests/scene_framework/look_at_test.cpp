/*
 * Checks the look-at constraint, which turns a node's -z axis towards a target node by rewriting a
 * copy of its local matrix. Some tests attach the constraint to nodes built in place; others read
 * a two-node model from bytes, where owner and target are given as positions that are resolved
 * once both nodes are listed. The constraint watches its target and forgets it when the target is
 * destroyed. Moving the target does not reach the owner by itself, so the tests call
 * invalidateOwner before they read the matrix again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/io/input_stream.h"
#include "engine/scene/look_at.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "scene_test_support.h"

using namespace Qd;
using namespace Qd::Fp;
using SceneTest::Bytes;

namespace {

class LookAt : public ::testing::Test {
protected:
    void SetUp() override { SceneTest::ensureSceneTypes(); }
};

// Relies on a default-constructed matrix being the identity, so that just the translation row has
// to be filled in.
Matrix_float at(float x, float y, float z)
{
    Matrix_float m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

void expectRow(const Matrix_float& m, int row, Point3_float want, float tol = 1e-6f)
{
    EXPECT_NEAR(m.m[row][0], want.x, tol) << "row " << row;
    EXPECT_NEAR(m.m[row][1], want.y, tol) << "row " << row;
    EXPECT_NEAR(m.m[row][2], want.z, tol) << "row " << row;
}

bool finite(const Matrix_float& m)
{
    for (auto& r : m.m)
        for (float v : r)
            if (!std::isfinite(v))
                return false;
    return true;
}

// A transformable whose local matrix starts rotated and with a marked
// fourth column, so that a rewrite of the wrong terms shows.
Matrix_float tilted(Point3_float p)
{
    Matrix_float m;
    m.makeRotationZ(0.7f);
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[0][3] = 0.25f;
    return m;
}

TEST_F(LookAt, TurnsTheOwnerTowardsTheTarget)
{
    // x, y and d are the expected rows 0 to 2. d is the unit vector from target to owner, x is (0,
    // 1, 0) cross d, normalized, and y is d cross x. For the owner at (5, 0, 0), d is (1, 0, 0), x
    // is (0, 0, -1) and y is (0, 1, 0). In the second case d is parallel to (0, 1, 0) and the
    // cross product vanishes, so x is expected to be (1, 0, 0).
    struct Case {
        Point3_float owner, target, x, y, d;
    };
    const Case cases[] = {
        {{0, 0, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 5, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{5, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{3, 0, 4}, {3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{1, 1, 1}, {0, 0, 0}, {0.70710677f, 0, -0.70710677f}, {-0.40824829f, 0.81649658f, -0.40824829f}, {0.57735026f, 0.57735026f, 0.57735026f}},
    };
    for (const Case& c : cases) {
        Transformable owner(tilted(c.owner)), target(at(c.target.x, c.target.y, c.target.z));
        // Attaching hands the constraint to the owner, whose destructor deletes it; the test must
        // not delete it as well.
        auto* look = new TransformableConstraint_LookAt();
        owner.addConstraintBack(*look);
        look->setTarget(&target);
        const Matrix_float& m = owner.getLocalMatrix();
        expectRow(m, 0, c.x);
        expectRow(m, 1, c.y);
        expectRow(m, 2, c.d);
        expectRow(m, 3, c.owner);
        EXPECT_EQ(m.m[0][3], 0.25f); // the fourth column is kept
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(owner.ownLocalMatrix, tilted(c.owner)); // only the copy is rewritten
    }
}

TEST_F(LookAt, WorksInTheParentsFrameAndFollowsTheTarget)
{
    Transformable parent, owner(at(0, 0, 5)), target(at(3, 1, 2));
    Matrix_float p;
    // A turn about y keeps the vertical axis, so a row that is horizontal in the parent's frame is
    // horizontal in the world too. The check of w.m[0][1] below depends on this.
    p.makeRotationY(0.9f);
    p.m[3][0] = 10;
    parent.setLocalMatrix(p);
    parent.addChild(owner);
    auto* look = new TransformableConstraint_LookAt();
    owner.addConstraintBack(*look);
    look->setTarget(&target);
    for (int step = 0; step < 2; ++step) {
        // Read again in each round, because the matrix is brought up to date by the getter and not
        // by the invalidation.
        const Matrix_float& w = owner.getWorldMatrix();
        const Point3_float t = target.getWorldMatrix().getTranslation();
        Point3_float d{w.m[3][0] - t.x, w.m[3][1] - t.y, w.m[3][2] - t.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        expectRow(w, 2, {d.x / len, d.y / len, d.z / len}, 1e-5f); // -z at the target
        EXPECT_NEAR(w.m[0][1], 0.0f, 1e-6f);                     // x stays horizontal
        // Moving the target and telling the owner re-aims it.
        target.setLocalMatrix(at(-4, 2, 7));
        // The target is not an ancestor of the owner, so marking the target's own subtree does not
        // reach the owner.
        look->invalidateOwner();
    }
}

TEST_F(LookAt, MissingTargetOrZeroDirectionLeavesTheMatrix)
{
    // Target at the owner's own position.
    {
        // Owner and target coincide, so the direction is (0, 0, 0) and has no length to divide by.
        Transformable owner(tilted({1, 2, 3})), target(at(1, 2, 3));
        auto* look = new TransformableConstraint_LookAt();
        owner.addConstraintBack(*look);
        look->setTarget(&target);
        EXPECT_EQ(owner.getLocalMatrix(), tilted({1, 2, 3}));
        EXPECT_TRUE(finite(owner.getWorldMatrix()));
    }
    // Target destroyed first: forgotten, the constraint skipped, and
    // destroying the owner later does not touch the old target.
    {
        Transformable owner(tilted({0, 0, 5}));
        auto target = std::make_unique<Transformable>(at(0, 0, 0));
        auto* look = new TransformableConstraint_LookAt();
        owner.addConstraintBack(*look);
        look->setTarget(target.get());
        // Shows that the constraint really was at work, so that the unchanged matrix after the
        // reset means something.
        EXPECT_NE(owner.getLocalMatrix(), tilted({0, 0, 5}));
        target.reset();
        EXPECT_EQ(look->target(), nullptr);
        // Makes the next read work out the matrix afresh instead of returning the aimed one from
        // the read above.
        owner.markChanged(kChangedAll);
        EXPECT_EQ(owner.getLocalMatrix(), tilted({0, 0, 5}));
    }
    // A target below its own owner (a hostile file) ends and stays finite.
    {
        Transformable owner(at(0, 0, 5)), child(at(0, 2, -3));
        owner.addChild(child);
        auto* look = new TransformableConstraint_LookAt();
        owner.addConstraintBack(*look);
        look->setTarget(&child);
        // The child's world matrix needs the owner's, and the owner's look-at needs the child's.
        // The two reads enter this circle from different ends.
        EXPECT_TRUE(finite(child.getWorldMatrix()));
        EXPECT_TRUE(finite(owner.getWorldMatrix()));
    }
}

// A flat model: camera-like owner (0) with a look-at at the target (1).
Bytes modelFixture(u32 ownerPosition, u32 targetPosition)
{
    Bytes b;
    b.u32(0x1001).append(SceneTest::baseRecord(1, "eye"));
    const Matrix_float m = tilted({5, 0, 0});
    for (auto& r : m.m)
        for (float v : r)
            b.f32(v);
    // One constraint entry: type id, owner position, target position. The zero word after it ends
    // the list.
    b.u32(0xD001).u32(ownerPosition).u32(targetPosition).u32(0);
    b.u32(0x1001).append(SceneTest::baseRecord(1, "target")).identity().u32(0);
    return b;
}

// Owns the nodes; the table refers to them by position and does not keep them alive.
struct Model {
    ObjectTable table;
    std::vector<std::unique_ptr<Space>> nodes;

    // Lists every node before resolving any, since the eye at position 0 refers to a target that
    // comes after it. Collecting a node that is already listed adds no second entry.
    void finish()
    {
        for (auto& n : nodes)
            n->collect(table);
        for (auto& n : nodes)
            n->resolveReferences(table);
    }
};

// Reads exactly the two nodes that modelFixture writes.
void load(Model& model, const Bytes& b)
{
    MemoryInputStream in(b.data.data(), b.size());
    for (int i = 0; i < 2; ++i)
        model.nodes.emplace_back(Space::readTyped(in, model.table));
    model.finish();
}

// The model copy: nodes cloned in order, constraints cloned against the
// source table and resolved against the copy's.
void copy(const Model& source, Model& out)
{
    // Node cloning takes a non-const source table, hence the cast; constraint cloning accepts the
    // const one.
    ObjectTable& src = const_cast<ObjectTable&>(source.table);
    for (auto& n : source.nodes)
        out.nodes.emplace_back(n->clone(1, src, out.table));
    // A second pass, so that the copies of all nodes exist before constraints are attached to
    // them. Adding at the back keeps the constraint order, and a constraint whose clone is null is
    // left out.
    for (size_t i = 0; i < source.nodes.size(); ++i) {
        auto* from = dynamic_cast<Transformable*>(source.nodes[i].get());
        auto* to = dynamic_cast<Transformable*>(out.nodes[i].get());
        for (TransformableConstraint* c = from->firstConstraint(); c != nullptr; c = c->next())
            if (TransformableConstraint* cc = c->clone(source.table))
                to->addConstraintBack(*cc);
    }
    out.finish();
}

// Expected rows for an eye at (5, 0, 0) and a target at the origin, the same numbers as the third
// case in TurnsTheOwnerTowardsTheTarget.
void expectAimedAtOrigin(Space& eye)
{
    auto& t = dynamic_cast<Transformable&>(eye);
    const Matrix_float& m = t.getLocalMatrix();
    expectRow(m, 0, {0, 0, -1});
    expectRow(m, 1, {0, 1, 0});
    expectRow(m, 2, {1, 0, 0});
    expectRow(m, 3, {5, 0, 0});
}

TEST_F(LookAt, ResolvesAndAppliesAfterLoadAndAfterACopy)
{
    Model model;
    load(model, modelFixture(0, 1));
    auto* eye = dynamic_cast<Transformable*>(model.nodes[0].get());
    auto* look = dynamic_cast<TransformableConstraint_LookAt*>(eye->firstConstraint());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->typeInfo(), &qdSceneType(SceneType::TransformableConstraint_LookAt));
    EXPECT_EQ(look->target(), model.nodes[1].get());
    expectAimedAtOrigin(*eye);

    Model copied;
    copy(model, copied);
    auto* copyEye = dynamic_cast<Transformable*>(copied.nodes[0].get());
    auto* copyLook = dynamic_cast<TransformableConstraint_LookAt*>(copyEye->firstConstraint());
    ASSERT_NE(copyLook, nullptr);
    EXPECT_EQ(copyLook->target(), copied.nodes[1].get()); // the copy's node, not the source's
    EXPECT_EQ(copyLook->owner(), copyEye);
    expectAimedAtOrigin(*copyEye);
    // The copy follows its own target.
    dynamic_cast<Transformable*>(copied.nodes[1].get())->setLocalMatrix(at(5, 0, 5));
    // With the copied target at (5, 0, 5) the difference is (0, 0, -5), so row 2 becomes (0, 0,
    // -1), while the source eye still aims at the origin.
    copyLook->invalidateOwner();
    expectRow(copyEye->getLocalMatrix(), 2, {0, 0, -1});
    expectAimedAtOrigin(*eye);

    // Destroying the source's target leaves the copy's watch alone.
    model.nodes[1].reset();
    EXPECT_EQ(look->target(), nullptr);
    EXPECT_EQ(copyLook->target(), copied.nodes[1].get());
}

TEST_F(LookAt, BadPositionsAndShortRecordsAreLoadErrors)
{
    // Two nodes give the valid positions 0 and 1. The pairs try a target one past the end, a
    // target that would be -16 as a signed number, and an owner out of range.
    for (auto [owner, target] : {std::pair<u32, u32>{0, 2}, {0, 0xFFFFFFF0u}, {5, 1}}) {
        Model model;
        EXPECT_THROW(load(model, modelFixture(owner, target)), SceneLoadError) << owner << " " << target;
    }
    // The length taken off is the list terminator, the target position and the whole second node:
    // 4 bytes of type id, the base record, 64 of matrix and 4 of terminator.
    const Bytes good = modelFixture(0, 1);
    Bytes cut;
    // Cut inside the constraint record (after the owner position).
    const size_t end = good.data.size() - 4 /*terminator*/ - 4 /*target*/ -
                       (4 + SceneTest::baseRecord(1, "target").data.size() + 64 + 4);
    cut.data.assign(good.data.begin(), good.data.begin() + end);
    MemoryInputStream in(cut.data.data(), cut.size());
    ObjectTable table;
    EXPECT_THROW(Space::readTyped(in, table), SceneLoadError);
    EXPECT_EQ(table.spaces.count(), 0);

    // A whole look-at followed by a cut one: the first is freed with the
    // failed node (leak-checked under the sanitizers).
    Bytes two;
    two.u32(0x1001).append(SceneTest::baseRecord(1, "eye")).identity();
    // The second entry stops after its owner position, when the first is already complete.
    two.u32(0xD001).u32(0).u32(1).u32(0xD001).u32(0);
    MemoryInputStream in2(two.data.data(), two.size());
    ObjectTable table2;
    EXPECT_THROW(Space::readTyped(in2, table2), SceneLoadError);
    EXPECT_EQ(table2.transformables.count(), 0);
}

} // namespace
