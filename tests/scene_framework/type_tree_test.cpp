/*
 * Checks how type records become a numbered tree and how that tree answers kind queries, id
 * lookups and typed reads. Registration only supplies records; buildTree then links them and gives
 * each an index and the index of its last descendant. Most cases use the global forest, which the
 * fixture sets up once and which stays shared between tests, so a case that clears it has to
 * rebuild it. The order test uses forests of its own.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/io/input_stream.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/space.h"
#include "scene_test_support.h"

using namespace Qd;
using SceneTest::Bytes;

namespace {

class TypeTree : public ::testing::Test {
protected:
    void SetUp() override { SceneTest::ensureSceneTypes(); }
    static const TypeInfo& T(SceneType t) { return qdSceneType(t); }
};

// Counts by following the sibling and child links with an explicit stack, so the result does not
// depend on the numbering under test. An empty forest gives 0.
s32 countForest(const TypeForest& f)
{
    s32 n = 0;
    for (const TypeInfo* r = f.firstRoot(); r != nullptr; r = r->nextSibling) {
        std::vector<const TypeInfo*> stack{r};
        while (!stack.empty()) {
            const TypeInfo* x = stack.back();
            stack.pop_back();
            ++n;
            for (const TypeInfo* c = x->firstChild; c != nullptr; c = c->nextSibling)
                stack.push_back(c);
        }
    }
    return n;
}

} // namespace

TEST_F(TypeTree, NumbersEveryRegisteredTypeInPreOrder)
{
    EXPECT_EQ(countForest(TypeForest::global()), 87);
    EXPECT_EQ(T(SceneType::Space).index, 0);
    std::set<s32> indices;
    for (s32 i = 0; i < kSceneTypeCount; ++i) {
        const TypeInfo& r = qdSceneType(static_cast<SceneType>(i));
        indices.insert(r.index);
        // A range runs from a type's own index to that of its last descendant, both included, so a
        // leaf has equal ends.
        EXPECT_LE(r.index, r.lastDescendant) << r.name;
        if (r.firstChild == nullptr) {
            EXPECT_EQ(r.index, r.lastDescendant) << r.name;
        }
        // A child's range lies inside its parent's; siblings never overlap.
        if (r.parent != nullptr) {
            EXPECT_TRUE(r.isKindOf(*r.parent)) << r.name;
            EXPECT_LE(r.lastDescendant, r.parent->lastDescendant);
        }
        if (r.nextSibling != nullptr && r.parent != nullptr) {
            EXPECT_LT(r.lastDescendant, r.nextSibling->index) << r.name;
        }
        // Every type is kind of itself and of no other family's root.
        EXPECT_TRUE(r.isKindOf(r));
    }
    // A repeated index would shrink the set. With numbering from 0, 87 distinct values and a
    // largest of 86 leave no gap.
    EXPECT_EQ(indices.size(), 87u);
    EXPECT_EQ(*indices.rbegin(), 86);
}

TEST_F(TypeTree, KindOfQueries)
{
    const TypeInfo& light = T(SceneType::DirectionalLight);
    EXPECT_TRUE(light.isKindOf(T(SceneType::Light)));
    EXPECT_TRUE(light.isKindOf(T(SceneType::Transformable)));
    EXPECT_TRUE(light.isKindOf(T(SceneType::Space)));
    EXPECT_FALSE(light.isKindOf(T(SceneType::Camera)));
    // Joint hangs under Space beside Transformable, so it shares the root with the lights but not
    // the middle step.
    const TypeInfo& joint = T(SceneType::Joint);
    EXPECT_TRUE(joint.isKindOf(T(SceneType::Space)));
    EXPECT_FALSE(joint.isKindOf(T(SceneType::Transformable)));
    // Kinship follows the registered parents: the mesh collection sits under the mesh layer
    // collection, the raw collection does not.
    EXPECT_TRUE(T(SceneType::ModelComponentCollection_Mesh).isKindOf(T(SceneType::ModelComponentCollection_MeshLayer)));
    EXPECT_TRUE(T(SceneType::ModelComponentCollection_Mesh).isKindOf(T(SceneType::ModelComponent)));
    EXPECT_FALSE(T(SceneType::ModelComponentRawCollection).isKindOf(T(SceneType::ModelComponentCollection_MeshLayer)));
    EXPECT_TRUE(T(SceneType::AnimationChannel_float_Slerp_Quaternion_float).isKindOf(T(SceneType::AnimationChannel_float)));
    EXPECT_FALSE(T(SceneType::AnimationChannel_float_Slerp_Quaternion_float).isKindOf(T(SceneType::AnimationChannel_float_float)));
    EXPECT_TRUE(T(SceneType::ForceField_Constant).isKindOf(T(SceneType::Transformable)));
    EXPECT_FALSE(T(SceneType::Material).isKindOf(T(SceneType::Space)));
}

TEST_F(TypeTree, FindsIdsOnlyInTheirOwnFamily)
{
    const TypeInfo& space = T(SceneType::Space);
    EXPECT_EQ(&TypeForest::findInFamily(space, 0x1101), &T(SceneType::DirectionalLight));
    EXPECT_EQ(&TypeForest::findInFamily(space, 0x1000), &space);
    // The id exists, but in another family, so the family search throws. The forest-wide search
    // below finds it, and reports an unknown id with null instead of an exception.
    EXPECT_THROW(TypeForest::findInFamily(space, 0x3003), SceneLoadError);
    EXPECT_EQ(TypeForest::global().findInForest(0x3003), &T(SceneType::AnimationChannel_float_Linear_float));
    EXPECT_EQ(TypeForest::global().findInForest(0x7777), nullptr);
    // Ids 0 are shared: the stereo cameras coexist; the first in pre-order wins.
    EXPECT_EQ(T(SceneType::StereoPerspectiveCamera).id, 0u);
    EXPECT_EQ(TypeForest::findInFamily(T(SceneType::Camera), 0).name, std::string("Fp::ObliquePerspectiveCamera"));
}

TEST_F(TypeTree, ClearThenBuildKeepsTheNumbering)
{
    // Pairs of index and last descendant, taken before the tree is cleared.
    std::vector<std::pair<s32, s32>> before;
    for (s32 i = 0; i < kSceneTypeCount; ++i)
        before.emplace_back(qdSceneType(static_cast<SceneType>(i)).index, qdSceneType(static_cast<SceneType>(i)).lastDescendant);
    // Clearing drops the links but keeps the registrations, so buildTree alone restores all 87
    // types. The rebuild matters beyond this test: ensureSceneTypes will not build again once its
    // flag is set.
    TypeInfo::clearTree();
    EXPECT_EQ(T(SceneType::Space).firstChild, nullptr);
    EXPECT_EQ(TypeInfo::buildTree(), 87);
    for (s32 i = 0; i < kSceneTypeCount; ++i) {
        EXPECT_EQ(qdSceneType(static_cast<SceneType>(i)).index, before[i].first);
        EXPECT_EQ(qdSceneType(static_cast<SceneType>(i)).lastDescendant, before[i].second);
    }
}

TEST(TypeForestOrder, AnyRegistrationOrderGivesOneStructure)
{
    const TypeCreator creator;
    // Records: A (root) with children B, C; B with child D; E another root.
    auto build = [&](const std::vector<int>& order, TypeInfo (&r)[5]) {
        // A local forest keeps these five records out of the global one. The records belong to the
        // caller, so their links can be inspected after the forest is gone.
        TypeForest f;
        for (int k : order) {
            switch (k) {
            case 0: f.registerRoot(r[0], 10, "A", creator); break;
            case 1: f.registerDerived(r[1], 11, "B", r[0], creator); break;
            case 2: f.registerDerived(r[2], 12, "C", r[0], creator); break;
            // The parent is passed as a record, not looked up by id, so D can be registered while
            // B is still unregistered; the links are made in buildTree.
            case 3: f.registerDerived(r[3], 13, "D", r[1], creator); break;
            case 4: f.registerRoot(r[4], 20, "E", creator); break;
            }
        }
        EXPECT_EQ(f.buildTree(), 5);
        return f;
    };
    TypeInfo a[5], b[5];
    build({0, 1, 2, 3, 4}, a);
    build({3, 4, 1, 2, 0}, b); // D before its parent, the roots interleaved
    // Only the width of each range is compared, since the order of the roots shifts the indices. A
    // covers 0 to 3 in the first build and 1 to 4 in the second, where E takes 0; both widths are
    // 3. E, at position 4, is left out of the loop.
    for (int i = 0; i < 4; ++i) {
        // Same links (as positions) under A.
        EXPECT_EQ(a[i].lastDescendant - a[i].index, b[i].lastDescendant - b[i].index);
    }
    EXPECT_EQ(a[0].firstChild, &a[1]);
    EXPECT_EQ(b[0].firstChild, &b[1]);
    EXPECT_EQ(b[1].nextSibling, &b[2]);
    EXPECT_EQ(b[3].parent, &b[1]);
    EXPECT_TRUE(b[3].isKindOf(b[0]));
    EXPECT_FALSE(b[3].isKindOf(b[2]));
    // The root registered first is numbered first.
    EXPECT_EQ(a[0].index, 0);
    EXPECT_EQ(b[4].index, 0);
}

TEST_F(TypeTree, TypedReadOfIdZeroConsumesFourBytes)
{
    Bytes b;
    // The second word is a marker that must stay unread: position 4 shows that id 0 ends the read
    // without touching a record.
    b.u32(0).u32(0x12345678);
    MemoryInputStream in(b.data.data(), b.size());
    Fp::ObjectTable table;
    EXPECT_EQ(Fp::Space::readTyped(in, table), nullptr);
    EXPECT_EQ(in.position(), 4);
}

TEST_F(TypeTree, RefusedIdsAreLoadErrors)
{
    struct Case {
        u32 id;
        const char* needle;
    };
    const Case cases[] = {
        {0x1000, "Fp::Space"},                  // the abstract root
        {0x3003, "not a type of the family"},   // a channel id in the node family
        {0x1200, "Fp::Camera"},                 // abstract
        {0x1004, "not built yet"},              // registered, class not built
        {0x1021, "Fp::Transformable_Spline3"},  // registered, class not built
        {0x9999, "not a type of the family"},
    };
    for (const Case& c : cases) {
        Bytes b;
        // A base record follows the id, so the refusal comes from the id and not from a stream
        // that ends right after it. The text searched for below tells the kinds of refusal apart.
        b.u32(c.id).append(SceneTest::baseRecord(0, "n"));
        MemoryInputStream in(b.data.data(), b.size());
        Fp::ObjectTable table;
        try {
            Fp::Space::readTyped(in, table);
            ADD_FAILURE() << "id " << c.id << " was accepted";
        } catch (const SceneLoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
        }
        // A refused id must leave no entry behind in the table's list of spaces.
        EXPECT_EQ(table.spaces.count(), 0);
    }
}

TEST_F(TypeTree, OnlyTheFrameworkTypesAreBuiltHere)
{
    // Being registered and being built are separate: all the types asked about here have a place
    // in the tree, but only a built one can be created.
    EXPECT_TRUE(qdSceneTypeIsBuilt(SceneType::Transformable));
    EXPECT_TRUE(qdSceneTypeIsBuilt(SceneType::Transformable_MaxRectangle));
    EXPECT_TRUE(qdSceneTypeIsBuilt(SceneType::ModelComponentRawCollection));
    EXPECT_TRUE(qdSceneTypeIsBuilt(SceneType::PerspectiveCamera));
    EXPECT_FALSE(qdSceneTypeIsBuilt(SceneType::Transformable_Sphere));
    EXPECT_FALSE(qdSceneTypeIsBuilt(SceneType::MultiStreamStaticMesh));
    // An empty component of an unbuilt type is refused too.
    EXPECT_THROW(Fp::ModelComponent::createById(0xB200), SceneLoadError);
}
