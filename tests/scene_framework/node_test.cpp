/*
 * Exercises transformable scene nodes from reading to destruction. Hand-written byte records go
 * through Space::readTyped, and the tests check the fields, the object table and the refusal of
 * cut or impossible data. Other tests build nodes directly and follow change flags, visibility,
 * matrices, constraints, cloning and render-list forwarding. Change flags tie many of these
 * together: writers set bits on a node and its descendants, getters clear their bits after
 * recomputing, and bits already set hold back further marking. That is why tests often clear the
 * flags by hand before the step they check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "engine/core/quaternion.h"
#include "engine/io/input_stream.h"
#include "engine/scene/object_table.h"
#include "engine/scene/renderable.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"
#include "scene_test_support.h"

using namespace Qd;
using namespace Qd::Fp;
using SceneTest::Bytes;

namespace {

class Nodes : public ::testing::Test {
protected:
    void SetUp() override { SceneTest::ensureSceneTypes(); }
};

// Translation sits in row 3, and the rest comes from the default-constructed identity.
Matrix_float translation(float x, float y, float z)
{
    Matrix_float m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Compares with a tolerance, for matrices that went through products or trigonometry and cannot be
// expected to match bit for bit.
void expectNear(const Matrix_float& a, const Matrix_float& b, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << "," << c;
}

// A node record: id 0x1001, base record, identity local matrix, no constraints.
Bytes transformableRecord(const Bytes& base)
{
    Bytes b;
    b.u32(0x1001).append(base).identity().u32(0);
    return b;
}

} // namespace

TEST_F(Nodes, ReadsTheBaseRecordFromGoldenBytes)
{
    // flags 0x3 (hidden), reserved, name "lamp", render flags 1, layer mask
    // 0x80000001, user block of 3 bytes, extra block of 2 bytes.
    const u8 golden[] = {
        0x01, 0x10, 0x00, 0x00,                         // type id 0x1001
        0x03, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE, // flags, reserved
        0x04, 'l', 'a', 'm', 'p',                       // name
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, // render flags, layer mask
        0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC,       // user block
        0x02, 0x00, 0x00, 0x00, 0x11, 0x22,             // extra block
    };
    Bytes b;
    b.data.assign(golden, golden + sizeof golden);
    // The local matrix row by row: 2 at [0][0] and the translation (5, 6, 7) in the last row, so
    // that a transposed read would put 7 in the wrong place.
    b.f32(2).f32(0).f32(0).f32(0);
    b.f32(0).f32(1).f32(0).f32(0);
    b.f32(0).f32(0).f32(1).f32(0);
    b.f32(5).f32(6).f32(7).f32(1);
    b.u32(0);
    MemoryInputStream in(b.data.data(), b.size());
    ObjectTable table;
    std::unique_ptr<Space> node(Space::readTyped(in, table));
    ASSERT_NE(node, nullptr);
    // The whole record must be consumed; a reader that stopped early would take the next record
    // from the wrong offset.
    EXPECT_EQ(in.position(), b.size());
    EXPECT_EQ(node->typeInfo(), &qdSceneType(SceneType::Transformable));
    EXPECT_EQ(node->visible, 0);
    EXPECT_TRUE(node->name.equals(PureString("lamp", 4)));
    EXPECT_EQ(node->renderFlags, 1u);
    EXPECT_EQ(node->layerMask, 0x80000001u);
    ASSERT_EQ(node->userBlock.length, 3u);
    EXPECT_EQ(node->userBlock.data[2], 0xCC);
    ASSERT_EQ(node->extraBlock.length, 2u);
    EXPECT_EQ(node->extraBlock.data[1], 0x22);
    // A freshly read node has everything marked, so that no derived value counts as current before
    // it is first worked out.
    EXPECT_EQ(node->changeFlags, kChangedAll);
    auto* t = static_cast<Transformable*>(node.get());
    EXPECT_EQ(t->ownLocalMatrix.m[0][0], 2.0f);
    EXPECT_EQ(t->ownLocalMatrix.m[3][2], 7.0f);
    ASSERT_EQ(table.spaces.count(), 1);
    EXPECT_EQ(table.spaces[0], node.get());
    EXPECT_EQ(table.transformables.count(), 1);
}

TEST_F(Nodes, NameAndBlockEdgeValues)
{
    struct Case {
        u32 flags;
        s32 nameLength; // 255: no name
        u32 userLength; // 0xFFFFFFFF: none
        bool visible;
    };
    // Flags 0xFFFFFFFE have every bit but the lowest set and still give a visible node, while 0x1
    // hides it: bit 0 alone decides. A name length of 0 gives an empty name, which is different
    // from the missing name of 255.
    const Case cases[] = {
        {0x0, 0, 0, true}, {0xFFFFFFFE, 255, 0xFFFFFFFFu, true}, {0x1, 3, 0, false},
    };
    for (const Case& c : cases) {
        Bytes base;
        base.u32(c.flags).u32(0).u8(static_cast<u32>(c.nameLength));
        // With 255 no text bytes follow, so writing some would shift all later fields.
        if (c.nameLength != 255)
            base.text(std::string(static_cast<size_t>(c.nameLength), 'x'));
        base.u32(0).u32(0).u32(c.userLength).u32(0);
        Bytes b = transformableRecord(base);
        MemoryInputStream in(b.data.data(), b.size());
        ObjectTable table;
        std::unique_ptr<Space> node(Space::readTyped(in, table));
        EXPECT_EQ(node->visible != 0, c.visible);
        EXPECT_EQ(node->name.isNull(), c.nameLength == 255);
        if (c.nameLength != 255) {
            EXPECT_EQ(node->name.length(), c.nameLength);
        }
        // A user block of length 0 is present but empty; only the all-ones length leaves it null.
        // The extra block differs, as length 0 leaves it null.
        EXPECT_EQ(node->userBlock.isNull(), c.userLength == 0xFFFFFFFFu);
        EXPECT_TRUE(node->extraBlock.isNull()); // length 0 keeps the (absent) block
    }
}

TEST_F(Nodes, HostileRecordsAreRefusedAndLeaveNothingBehind)
{
    Bytes base = SceneTest::baseRecord(0, "cut");
    Bytes good = transformableRecord(base);
    // Cut at every byte: a load error, never a node with stale fields.
    for (s32 n = 0; n < good.size(); ++n) {
        MemoryInputStream in(good.data.data(), n);
        ObjectTable table;
        EXPECT_THROW(Space::readTyped(in, table), SceneLoadError) << n;
        EXPECT_EQ(table.spaces.count(), 0) << n;
        EXPECT_EQ(table.transformables.count(), 0) << n;
    }
    // Block lengths past the data (up to 4 GiB) are refused before allocating.
    for (u32 length : {0x7FFFFFFFu, 0xFFFFFFFEu, 100u}) {
        Bytes bad;
        bad.u32(0x1001).u32(0).u32(0).u8(0).u32(0).u32(0).u32(length).u32(0);
        MemoryInputStream in(bad.data.data(), bad.size());
        ObjectTable table;
        EXPECT_THROW(Space::readTyped(in, table), SceneLoadError);
        Bytes extra;
        // The user block is marked as absent here, so that the reader gets as far as the extra
        // block's length.
        extra.u32(0x1001).u32(0).u32(0).u8(0).u32(0).u32(0).u32(0xFFFFFFFFu).u32(length);
        MemoryInputStream in2(extra.data.data(), extra.size());
        EXPECT_THROW(Space::readTyped(in2, table), SceneLoadError);
    }
    // A constraint of the abstract family root is refused by name.
    Bytes withConstraint;
    withConstraint.u32(0x1001).append(base).identity().u32(0xD000).u32(0);
    MemoryInputStream in(withConstraint.data.data(), withConstraint.size());
    ObjectTable table;
    // Caught by hand instead of with EXPECT_THROW because the message is checked too; reaching
    // ADD_FAILURE means nothing was thrown.
    try {
        Space::readTyped(in, table);
        ADD_FAILURE();
    } catch (const SceneLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("Fp::TransformableConstraint"), std::string::npos);
    }
    EXPECT_EQ(table.spaces.count(), 0);
}

TEST_F(Nodes, SameNodeReadTwiceIsListedOnce)
{
    ObjectTable table;
    Transformable t;
    // Table entries do not own their nodes, so objects on the stack can be collected.
    t.collect(table);
    t.collect(table);
    EXPECT_EQ(table.spaces.count(), 1);
    EXPECT_EQ(table.transformables.count(), 1);
    EXPECT_EQ(table.animatables.count(), 1);
    Transformable u;
    // t already holds position 0, so u gets 1.
    EXPECT_EQ(u.collect(table), 1); // the position among the animatables
}

TEST_F(Nodes, ChangeMarkingStopsAtNodesThatHoldTheBits)
{
    Transformable root, a, b, c;
    root.addChild(a);
    a.addChild(b);
    root.addChild(c);
    for (Space* n : {static_cast<Space*>(&root), static_cast<Space*>(&a), static_cast<Space*>(&b), static_cast<Space*>(&c)})
        n->changeFlags = 0;
    // The flags are set directly, without the marking routine, to build states that the walk has
    // to cope with.
    a.changeFlags = 0x4;
    b.changeFlags = 0x4; // holds the bit already: not walked again
    // Of the four nodes only root and c lack 0x4, and they gain it.
    root.markChanged(0x4);
    EXPECT_EQ(root.changeFlags, 0x4u);
    EXPECT_EQ(c.changeFlags, 0x4u);
    // Sets up a node without the bit below a parent that has it. Marking trusts a set bit to mean
    // that everything below is marked too, so clearing a child's bits while its parent keeps them
    // hides later changes from the child.
    b.changeFlags = 0;
    root.markChanged(0x4);
    EXPECT_EQ(b.changeFlags, 0u); // a stopped the descent
    // Nobody holds 0x8 yet, so the mark passes through root and a and takes b from 0 to 0x8.
    root.markChanged(0x8);
    EXPECT_EQ(b.changeFlags, 0x8u);
    // A local-matrix writer marks 0xFFFF below; a visibility change only 0x10000.
    for (Space* n : {static_cast<Space*>(&root), static_cast<Space*>(&a), static_cast<Space*>(&b), static_cast<Space*>(&c)})
        n->changeFlags = 0;
    // Marks run downwards: a and b are marked, while the parent root stays at 0.
    a.setLocalMatrix(translation(1, 0, 0));
    EXPECT_EQ(a.changeFlags, 0xFFFFu);
    EXPECT_EQ(b.changeFlags, 0xFFFFu);
    EXPECT_EQ(root.changeFlags, 0u);
    b.changeFlags = 0; // the writer skips marking while a's low bits are set
    a.setLocalMatrix(translation(2, 0, 0));
    EXPECT_EQ(b.changeFlags, 0u);
}

TEST_F(Nodes, VisibilityIsLazyAndFollowsTheParentChain)
{
    Transformable root, mid, leaf;
    root.addChild(mid);
    mid.addChild(leaf);
    leaf.visible = 0;
    // The value equals the threshold, so the node is hidden.
    root.setFloat(16, 0.5f); // strictly greater than 0.5 shows
    EXPECT_EQ(root.visible, 0);
    // The leaf is updated before its parent, an order in which it cannot count on the parent
    // having been brought up to date by its own call.
    leaf.updateEffectiveVisibility();
    mid.updateEffectiveVisibility();
    EXPECT_EQ(mid.effectiveVisible, 0);
    EXPECT_EQ(mid.visible, 1);
    // Cleared so that the check below sees exactly the bits that show() sets; the second show()
    // adds no others.
    root.changeFlags = 0;
    root.show();
    root.show();
    EXPECT_EQ(root.changeFlags, kChangedVisibility);
    mid.updateEffectiveVisibility();
    leaf.updateEffectiveVisibility();
    EXPECT_EQ(mid.effectiveVisible, 1);
    // root and mid are visible by now, so the leaf is hidden by nothing but its own flag.
    EXPECT_EQ(leaf.effectiveVisible, 0); // its own value again
    EXPECT_FALSE(leaf.changeFlags & kChangedVisibility);
    // ancestorsVisible ignores the node's own flag.
    EXPECT_TRUE(leaf.ancestorsVisible(nullptr, nullptr));
    // Hiding mid changes the answer for the leaf below it but not for mid, whose only ancestor is
    // root.
    mid.hide();
    EXPECT_FALSE(leaf.ancestorsVisible(nullptr, nullptr));
    EXPECT_TRUE(mid.ancestorsVisible(nullptr, nullptr));
}

TEST_F(Nodes, WorldMatricesAndSetWorldMatrix)
{
    Transformable root(translation(10, 0, 0)), child(translation(0, 2, 0));
    Matrix_float turn;
    turn.makeRotationZ(1.5707963f);
    // A quarter turn about z together with an x offset of 10, so that a product taken in the wrong
    // order gives a different matrix.
    Matrix_float rootLocal = turn;
    rootLocal.m[3][0] = 10;
    root.setLocalMatrix(rootLocal);
    root.addChild(child);
    const Matrix_float& w = child.getWorldMatrix();
    Matrix_float expected;
    // The child's local matrix is the left factor, which fits translations kept in row 3.
    expected.multiply(child.ownLocalMatrix, root.getWorldMatrix());
    expectNear(w, expected);
    // Reading the world matrix clears its bit, so a later change can mark the node again.
    EXPECT_FALSE(child.changeFlags & kChangedWorld);
    // Root: setWorldMatrix copies into the local matrix.
    const Matrix_float target = translation(3, 4, 5);
    root.setWorldMatrix(target);
    EXPECT_EQ(root.ownLocalMatrix.m[3][1], 4.0f);
    // Child of a rotated, translated parent: reading back gives the matrix.
    root.setLocalMatrix(rootLocal);
    Matrix_float m;
    m.makeRotationX(0.3f);
    m.m[3][0] = -1;
    m.m[3][1] = 7;
    m.m[3][2] = 2;
    // The parent's transform has to be taken out to find the local matrix, since the world matrix
    // is local times parent. Comparing the matrix read back tests both directions together.
    child.setWorldMatrix(m);
    expectNear(child.getWorldMatrix(), m);
}

TEST_F(Nodes, AnimatableSettersWriteTheLocalMatrix)
{
    Transformable t;
    t.changeFlags = 0;
    // Handle 1 is the y translation, whereas setPoint3 with handle 0 writes x, y and z together.
    t.setFloat(1, 4.0f);
    EXPECT_EQ(t.ownLocalMatrix.m[3][1], 4.0f);
    EXPECT_EQ(t.changeFlags, 0xFFFFu);
    const float p[3] = {1, 2, 3};
    t.setPoint3(0, p);
    EXPECT_EQ(t.ownLocalMatrix.m[3][2], 3.0f);
    const float s[3] = {2, 3, 4};
    // Scaling takes [1][1] from 1 to 3. Had the translation been scaled as well, x would be 2
    // instead of 1.
    t.scaleBy(0, s);
    EXPECT_EQ(t.ownLocalMatrix.m[1][1], 3.0f);
    EXPECT_EQ(t.ownLocalMatrix.m[3][0], 1.0f); // translation row untouched
    // Four rows of three values without the fourth column: entry 3 lands in [1][0] and entry 9 in
    // [3][0].
    const float rows[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 9, 8, 7};
    t.setMatrix3x4(0, rows);
    EXPECT_EQ(t.ownLocalMatrix.m[1][0], -1.0f);
    EXPECT_EQ(t.ownLocalMatrix.m[3][0], 9.0f);
    t.setBool(0, 0);
    EXPECT_EQ(t.visible, 0);
}

namespace {

// Moves the local matrix by a fixed offset and counts its applications.
class OffsetConstraint : public TransformableConstraint {
public:
    explicit OffsetConstraint(float dx) : m_dx(dx) {}
    void apply(Matrix_float& local) override
    {
        local.m[3][0] += m_dx;
        // The count shows whether a matrix was worked out again or taken from an earlier read.
        ++applied;
    }
    int applied = 0;

private:
    float m_dx;
};

} // namespace

TEST_F(Nodes, ConstraintsRewriteACopyOfTheLocalMatrix)
{
    Transformable root, child;
    root.addChild(child);
    // Both world matrices are brought up to date first, and the child's flags cleared, so that the
    // marks checked below can come only from adding the constraint.
    root.getWorldMatrix();
    child.getWorldMatrix();
    child.changeFlags = 0;
    auto* c1 = new OffsetConstraint(1);
    auto* c2 = new OffsetConstraint(10);
    root.addConstraintBack(*c1);
    EXPECT_EQ(child.changeFlags, kChangedAll); // descendants fully marked
    root.addConstraintFront(*c2);
    // Both constraints act on the same copy: 0 + 10 + 1 = 11.
    EXPECT_EQ(root.getWorldMatrix().m[3][0], 11.0f);
    EXPECT_EQ(c1->applied, 1);
    EXPECT_EQ(root.getWorldMatrix().m[3][0], 11.0f); // not applied again
    EXPECT_EQ(c1->applied, 1);
    EXPECT_EQ(root.ownLocalMatrix.m[3][0], 0.0f); // own matrix untouched
    EXPECT_EQ(child.getWorldMatrix().m[3][0], 11.0f);
    // Removing gives the constraint back to the caller, so it has to be deleted here. The same
    // holds for c1 after removeAllConstraints.
    root.removeConstraint(*c2);
    delete c2;
    EXPECT_EQ(root.getWorldMatrix().m[3][0], 1.0f);
    EXPECT_EQ(root.firstConstraint(), c1);
    root.removeAllConstraints();
    delete c1;
    EXPECT_EQ(root.getWorldMatrix().m[3][0], 0.0f);
    // Without constraints no copy is needed, and the pointer leads straight to the node's own
    // matrix.
    EXPECT_EQ(root.localMatrixPointer(), &root.ownLocalMatrix);
    // The destructor deletes attached constraints (leak-checked under asan).
    root.addConstraintBack(*new OffsetConstraint(2));
}

TEST_F(Nodes, DestroyingANodeLeavesItsChildrenAsMarkedRoots)
{
    // Held by pointer so that the parent can be destroyed while its children, which it does not
    // own, live on.
    auto parent = std::make_unique<Transformable>();
    Transformable a, b;
    parent->addChild(a);
    parent->addChild(b);
    // Cleared so that the full mark checked on a can come only from losing the parent.
    a.changeFlags = b.changeFlags = 0;
    struct Watcher : SpaceDependent {
        void spaceDestroyed(Space& node) override { ++calls; }
        int calls = 0;
    } w;
    parent->addDependent(w);
    parent.reset();
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(b.parent(), nullptr);
    EXPECT_EQ(a.changeFlags, kChangedAll);
    // The sibling link must go as well, or walking on from b would still follow the old list.
    EXPECT_EQ(b.nextSibling(), nullptr);
    EXPECT_EQ(w.calls, 1);
}

TEST_F(Nodes, CloneCopiesTheBasePart)
{
    // A derived type is used, so the copy has to carry both the base fields and the rectangle's
    // own length and width.
    Transformable_MaxRectangle src;
    src.name.assign("rect", 4);
    src.renderFlags = 1;
    src.layerMask = 6;
    const u8 bytes[] = {1, 2, 3};
    src.userBlock.assign(bytes, 3);
    src.words[2] = 99;
    src.visible = 0;
    src.length = 3;
    src.width = 5;
    src.ownLocalMatrix.m[3][0] = 8;
    src.changeFlags = 0;
    ObjectTable s, c;
    // The first argument decides whether the name is copied: with 1 the copy is called "rect" too,
    // with 0 its name is null.
    std::unique_ptr<Space> named(src.clone(1, s, c));
    std::unique_ptr<Space> unnamed(src.clone(0, s, c));
    EXPECT_EQ(named->name, src.name);
    EXPECT_TRUE(unnamed->name.isNull());
    EXPECT_EQ(named->typeInfo(), &qdSceneType(SceneType::Transformable_MaxRectangle));
    EXPECT_EQ(named->userBlock.length, 3u);
    // The pointers must differ, so that the copy has bytes of its own instead of sharing the
    // source's.
    EXPECT_NE(named->userBlock.data, src.userBlock.data);
    EXPECT_EQ(named->words[2], 99u);
    EXPECT_EQ(named->visible, 0);
    EXPECT_EQ(static_cast<Transformable_MaxRectangle*>(named.get())->width, 5.0f);
    EXPECT_EQ(static_cast<Transformable*>(named.get())->ownLocalMatrix.m[3][0], 8.0f);
    // Cloning also marks the source, whose flags were 0 before the calls.
    EXPECT_EQ(src.changeFlags, kChangedAll);
}

TEST_F(Nodes, RectangleRayDistance)
{
    // Read through its creator: length 2 (local y), width 4 (local x).
    Bytes b;
    // The two floats after the constraint terminator are length, then width.
    b.u32(0x1009).append(SceneTest::baseRecord(0, "r")).identity().u32(0).f32(2).f32(4);
    MemoryInputStream in(b.data.data(), b.size());
    ObjectTable table;
    std::unique_ptr<Space> node(Space::readTyped(in, table));
    auto* r = static_cast<Transformable_MaxRectangle*>(node.get());
    ASSERT_EQ(r->typeInfo(), &qdSceneType(SceneType::Transformable_MaxRectangle));
    EXPECT_EQ(r->length, 2.0f);
    EXPECT_EQ(r->width, 4.0f);
    // Moves the rectangle to z = 5, where it covers x from -2 to 2 and y from -1 to 1.
    r->setLocalMatrix(translation(0, 0, 5));
    struct Case {
        Point3_float start, delta;
        // The fraction of delta at which the plane is met, with 2 for a miss. From z = 0 with
        // delta 10 the plane at 5 gives 0.5; with delta 4 it would take 1.25, past the end of the
        // segment, so the answer is 2.
        float expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 10}, 0.5f},     // through the centre (the shared diagonal)
        {{1.9f, 0.9f, 0}, {0, 0, 10}, 0.5f}, // near a corner, inside
        {{1.5f, -0.5f, 0}, {0, 0, 10}, 0.5f},
        {{2.1f, 0, 0}, {0, 0, 10}, 2.0f},  // just outside along x
        {{0, 1.1f, 0}, {0, 0, 10}, 2.0f},  // outside along y
        {{0, 0, 0}, {0, 0, 4}, 2.0f},      // ends before the plane
        {{0, 0, 5}, {1, 0, 0}, 2.0f},      // parallel to the plane
        {{0, 0, 10}, {0, 0, -10}, 0.5f},   // from the back face
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(r->rayDistance(c.start, c.delta), c.expected) << c.start.x << "," << c.start.y;
}

TEST_F(Nodes, RenderableForwarding)
{
    struct Counting : Renderable {
        void addToRenderList(Space&, void* list) override { ++adds; }
        void removeFromRenderList(Space&, void* list) override { ++removes; }
        int adds = 0, removes = 0;
    };
    // The test holds the first reference and setRenderable adds the node's, which makes 2.
    // Destroying the node drops its own, and release() at the end gives up the last.
    auto* r = new Counting();
    {
        Transformable t;
        t.setRenderable(r);
        t.addToRenderList(nullptr);
        t.removeFromRenderList(nullptr);
        EXPECT_EQ(r->adds, 1);
        EXPECT_EQ(r->removes, 1);
        EXPECT_EQ(r->referenceCount(), 2);
    }
    EXPECT_EQ(r->referenceCount(), 1);
    r->release();
}

TEST_F(Nodes, StreamsOfUnknownLengthGetTheirBlocksInPieces)
{
    // A 3 MiB user block read through a stream that does not know its end.
    const u32 big = 3u << 20;
    Bytes b;
    b.u32(0x1001).u32(0).u32(0).u8(0).u32(0).u32(0).u32(big);
    const s32 header = b.size();
    // Grows the buffer by the block's size, filled with 0x5A, so the last byte can be checked; the
    // rest of the record follows the block.
    b.data.resize(static_cast<size_t>(header) + big, 0x5A);
    b.u32(0).identity().u32(0);
    MemoryInputStream in(b.data.data(), b.size());
    // Without a known end the length cannot be compared with the bytes that remain, so the reader
    // must find out by reading.
    in.setSizeLimit(InputStream::Unlimited);
    ObjectTable table;
    std::unique_ptr<Space> node(Space::readTyped(in, table));
    ASSERT_EQ(node->userBlock.length, big);
    EXPECT_EQ(node->userBlock.data[big - 1], 0x5A);
    // A false length of almost 2 GiB ends at the data, not in an allocation
    // of its size.
    Bytes bad;
    // Only 16 bytes follow the false length, so the read has to fail once they are used up.
    bad.u32(0x1001).u32(0).u32(0).u8(0).u32(0).u32(0).u32(0x7FFFFFF0u).text("only a few bytes");
    MemoryInputStream in2(bad.data.data(), bad.size());
    in2.setSizeLimit(InputStream::Unlimited);
    ObjectTable t2;
    EXPECT_THROW(Space::readTyped(in2, t2), SceneLoadError);
    EXPECT_EQ(t2.spaces.count(), 0);
}

TEST_F(Nodes, NonFinitePlacementIsRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        Bytes m;
        m.u32(0x1001).append(SceneTest::baseRecord(0, "m"));
        // Index 13 is row 3, column 1, the y translation.
        for (int i = 0; i < 16; ++i)
            m.f32(i == 13 ? bad : 0.0f);
        m.u32(0);
        Bytes r;
        // The bad value is the last float, the rectangle's width; its matrix and length are
        // finite.
        r.u32(0x1009).append(SceneTest::baseRecord(0, "r")).identity().u32(0).f32(1).f32(bad);
        for (const Bytes* b : {&m, &r}) {
            MemoryInputStream in(b->data.data(), b->size());
            ObjectTable table;
            EXPECT_THROW(Space::readTyped(in, table), SceneLoadError);
            EXPECT_EQ(table.spaces.count(), 0);
        }
    }
}
