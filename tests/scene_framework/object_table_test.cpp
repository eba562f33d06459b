#include <gtest/gtest.h>

#include <memory>

#include "engine/io/input_stream.h"
#include "engine/scene/material.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"
#include "scene_test_support.h"

using namespace Qd;
using namespace Qd::Fp;
using SceneTest::Bytes;

namespace {

class Tables : public ::testing::Test {
protected:
    void SetUp() override { SceneTest::ensureSceneTypes(); }
};

// A test element of a plain collection: a counted animatable that reads a
// uint32 record.
struct TestElement : Animatable {
    s32 animatableKind() const override { return -1; }
    const char* animatableName() const override { return nullptr; }
    void read(InputStream& in, ObjectTable&)
    {
        if (!in.tryReadUInt32(value))
            throw SceneLoadError("short element");
    }
    u32 value = 0;
};

// A typed element: reads a type id (0 = none) then a uint32, and records the
// passes it is given.
struct TypedElement {
    static TypedElement* readTyped(InputStream& in, ObjectTable& table)
    {
        u32 id;
        if (!in.tryReadUInt32(id))
            throw SceneLoadError("short id");
        if (id == 0)
            return nullptr;
        auto* e = new TypedElement();
        if (!in.tryReadUInt32(e->value)) {
            delete e;
            throw SceneLoadError("short element");
        }
        return e;
    }
    void registerDependents(ObjectTable& table) { table.addTextureIndex(static_cast<s32>(value)); }
    void bindToTable(ObjectTable&) { ++bound; }
    u32 value = 0;
    int bound = 0;
};

using PlainCollection = ModelComponentCollection<TestElement, false>;
using TypedCollection = ModelComponentCollection<TypedElement, true>;

} // namespace

TEST_F(Tables, ListsFindOrAppend)
{
    ObjectTable t;
    EXPECT_EQ(t.addTextureIndex(7), 0);
    EXPECT_EQ(t.addTextureIndex(9), 1);
    EXPECT_EQ(t.addTextureIndex(7), 0);
    EXPECT_EQ(t.indexOfTextureIndex(9), 1);
    EXPECT_EQ(ObjectTable::find(t.textureIndices, 3), -1);
    EXPECT_THROW(t.indexOfTextureIndex(3), SceneLoadError);
    Transformable a, b;
    EXPECT_EQ(t.addSpace(&a), 0);
    EXPECT_EQ(t.addSpace(&b), 1);
    EXPECT_EQ(t.addSpace(&a), 0);
    EXPECT_EQ(t.spaceAt(1), &b);
    EXPECT_THROW(t.spaceAt(2), SceneLoadError);
    EXPECT_THROW(t.spaceAt(0xFFFFFFFFu), SceneLoadError);
    EXPECT_THROW(t.materialAt(0), SceneLoadError);
}

TEST_F(Tables, MaterialsTakeOneReferenceEach)
{
    auto* m = new Material();
    {
        ObjectTable t;
        EXPECT_EQ(t.addMaterial(m), 0);
        EXPECT_EQ(t.addMaterial(m), 0);
        EXPECT_EQ(m->referenceCount(), 2);
        m->collect(t);
        EXPECT_EQ(t.materials.count(), 1);
    }
    EXPECT_EQ(m->referenceCount(), 1);
    m->release();
}

TEST_F(Tables, ComponentsAreCreatedOnceAndKeepTheirFilePositions)
{
    ObjectTable t;
    ModelComponent* raw = t.component(0xB0FF);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->typeInfo(), &qdSceneType(SceneType::ModelComponentRawCollection));
    EXPECT_EQ(t.component(0xB0FF), raw);
    EXPECT_EQ(t.components.count(), 1);
    EXPECT_EQ(t.findComponent(0xB0FF), raw);
    EXPECT_EQ(t.findComponentOrNull(0xB100), nullptr);
    EXPECT_THROW(t.findComponent(0xB100), SceneLoadError); // a joint without skeletons
    auto* second = new RawCollection();
    EXPECT_THROW(t.addComponent(second), SceneLoadError);
    delete second;
    EXPECT_THROW(t.component(0x1001), SceneLoadError); // not a component id

    // Read: an entry of id 0 keeps its place; a raw collection of two blobs.
    Bytes b;
    b.u32(3).u32(0).u32(0xB0FF).u32(2).u32(3).text("abc").u32(0).u32(0xB0FF).u32(0);
    MemoryInputStream in(b.data.data(), b.size());
    ObjectTable r;
    r.readComponents(in);
    ASSERT_EQ(r.components.count(), 3);
    EXPECT_EQ(r.components[0], nullptr);
    auto* blobs = static_cast<RawCollection*>(r.componentAt(1));
    ASSERT_EQ(blobs->blobs.count(), 2);
    EXPECT_EQ(blobs->blobs[0].size, 3);
    EXPECT_EQ(blobs->blobs[0].data[2], 'c');
    EXPECT_EQ(blobs->blobs[1].size, 0);
    EXPECT_EQ(blobs->addBlob("abc", 3), 0);
    EXPECT_EQ(blobs->addBlob("abd", 3), 2);
    EXPECT_THROW(r.componentAt(3), SceneLoadError);
}

TEST_F(Tables, HostileComponentListsAreRefused)
{
    const Bytes cases[] = {
        Bytes().u32(0x40000000),                         // list count past the data
        Bytes().u32(1).u32(0xB0FF).u32(0x7FFFFFFF),      // blob count past the data
        Bytes().u32(1).u32(0xB0FF).u32(1).u32(0xFFFFFFFF), // blob size of 4 GiB
        Bytes().u32(1).u32(0xB100).u32(0),               // a type not built yet
        Bytes().u32(1).u32(0xB000),                      // the abstract root
        Bytes().u32(1).u32(0x5048),                      // another family's id
    };
    for (const Bytes& b : cases) {
        MemoryInputStream in(b.data.data(), b.size());
        ObjectTable t;
        EXPECT_THROW(t.readComponents(in), SceneLoadError);
    }
    Bytes good;
    good.u32(2).u32(0xB0FF).u32(1).u32(2).text("hi").u32(0);
    for (s32 n = 0; n < good.size(); ++n) {
        MemoryInputStream in(good.data.data(), n);
        ObjectTable t;
        EXPECT_THROW(t.readComponents(in), SceneLoadError) << n;
    }
    // Material lists: a count past the data, a material type not built yet.
    for (const Bytes& b : {Bytes().u32(1000), Bytes().u32(1).u32(0x5048)}) {
        MemoryInputStream in(b.data.data(), b.size());
        ObjectTable t;
        EXPECT_THROW(t.readMaterials(in), SceneLoadError);
    }
}

TEST_F(Tables, RawCollectionRereadReusesAndFreesBuffers)
{
    RawCollection c;
    ObjectTable t;
    Bytes first;
    first.u32(3).u32(2).text("ab").u32(1).text("c").u32(1).text("d");
    MemoryInputStream in1(first.data.data(), first.size());
    c.read(in1, t);
    const u8* kept = c.blobs[0].data;
    Bytes second;
    second.u32(1).u32(2).text("xy");
    MemoryInputStream in2(second.data.data(), second.size());
    c.read(in2, t);
    ASSERT_EQ(c.blobs.count(), 1);
    EXPECT_EQ(c.blobs[0].data, kept);
    EXPECT_EQ(c.blobs[0].data[1], 'y');
}

TEST_F(Tables, CollectionsReadElementsAndPassTheTwoPasses)
{
    ObjectTable t;
    PlainCollection plain;
    Bytes b;
    b.u32(2).u32(11).u32(22);
    MemoryInputStream in(b.data.data(), b.size());
    plain.read(in, t);
    ASSERT_EQ(plain.items.count(), 2);
    EXPECT_EQ(plain.items[1]->value, 22u);
    plain.registerDependents(t);
    plain.registerDependents(t);
    EXPECT_EQ(t.animatables.count(), 2); // each once
    EXPECT_EQ(plain.indexOf(plain.items[1]), 1);
    EXPECT_THROW(plain.at(2), SceneLoadError);
    for (TestElement* e : plain.items)
        delete e;

    TypedCollection typed;
    Bytes tb;
    tb.u32(3).u32(1).u32(5).u32(0).u32(1).u32(6);
    MemoryInputStream tin(tb.data.data(), tb.size());
    typed.read(tin, t);
    ASSERT_EQ(typed.items.count(), 3);
    EXPECT_EQ(typed.items[1], nullptr); // id 0: no element at that position
    typed.bindToTable(t);
    typed.registerDependents(t);
    EXPECT_EQ(typed.items[2]->bound, 1);
    EXPECT_EQ(t.textureIndices.count(), 2);
    EXPECT_EQ(t.textureIndices[1], 6);
    for (TypedElement* e : typed.items)
        delete e;

    // A count of 0 reads nothing more; a count past the data and a cut
    // element are refused (the elements read so far are freed: asan checks).
    Bytes zero;
    zero.u32(0).u32(77);
    MemoryInputStream zin(zero.data.data(), zero.size());
    PlainCollection empty;
    empty.read(zin, t);
    EXPECT_EQ(empty.items.count(), 0);
    EXPECT_EQ(zin.position(), 4);
    Bytes cut;
    cut.u32(3).u32(1).u32(2).u8(3);
    MemoryInputStream cin(cut.data.data(), cut.size());
    PlainCollection broken;
    EXPECT_THROW(broken.read(cin, t), SceneLoadError);
    Bytes past;
    past.u32(1000).u32(1);
    MemoryInputStream pin(past.data.data(), past.size());
    EXPECT_THROW(broken.read(pin, t), SceneLoadError);
}

TEST_F(Tables, ResourceNamesAndBaseNames)
{
    ObjectTable t;
    EXPECT_EQ(t.resolveResourceName(PureString("wood.qdt", 8)).view().length, 8);
    t.setBaseNameFromModelName(PureString("data|models/ball", 16));
    EXPECT_EQ(std::string(t.baseName.data, t.baseName.length), "data|models/");
    t.setBaseNameFromModelName(PureString("ball", 4));
    EXPECT_EQ(t.baseName.length, 0);
    t.setBaseNameFromModelName(PureString("tables/demo/x.qdm", 17));
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"wood.qdt", "tables/demo/wood.qdt"},
        {"c:\\tex.qdt", "c:\\tex.qdt"},
        {"\\tex.qdt", "\\tex.qdt"},
        {"pack.qdp|tex.qdt", "pack.qdp|tex.qdt"},
    };
    for (const Case& c : cases) {
        String r = t.resolveResourceName(PureString(c.name, static_cast<s32>(std::strlen(c.name))));
        EXPECT_EQ(std::string(r.data, r.length), c.expected);
    }
}

namespace {

// A material whose pass state is its key's value.
struct KeyedMaterial : Material {
    explicit KeyedMaterial(u32 key, u32 state) : state(state) { stateKey = key; }
    bool sameState(const Material& other) const override
    {
        return static_cast<const KeyedMaterial&>(other).state == state;
    }
    u32 state;
};

} // namespace

TEST(MaterialRegistryTest, SlotsAndSortGroups)
{
    MaterialRegistry reg;
    auto* a = new KeyedMaterial(0x201, 1);
    auto* b = new KeyedMaterial(0x201, 1); // same state as a
    auto* c = new KeyedMaterial(0x001, 2); // other state, same low 9 bits
    reg.insert(a);
    reg.insert(a);
    EXPECT_EQ(reg.slotCount(), 1);
    EXPECT_EQ(a->referenceCount(), 2);
    reg.insert(b);
    reg.insert(c);
    reg.assignSortGroup(a);
    reg.assignSortGroup(b);
    reg.assignSortGroup(c);
    EXPECT_EQ(a->sortGroup, 0);
    EXPECT_EQ(b->sortGroup, 0);
    EXPECT_EQ(c->sortGroup, 1);
    EXPECT_EQ(reg.chainHead(1), a->registrySlot);
    EXPECT_EQ(reg.entryAt(a->registrySlot).next, c->registrySlot); // b is not linked

    // Purge: only the registry holds a and c after their owners let go.
    a->release();
    c->release();
    b->addReference(); // b is held elsewhere
    b->release();
    reg.purgeUnused();
    EXPECT_EQ(reg.materialAt(0), nullptr);
    EXPECT_EQ(reg.materialAt(2), nullptr);
    EXPECT_EQ(reg.materialAt(1), b);
    EXPECT_EQ(reg.chainHead(1), -1);
    // Highest free slot first; a new material of the purged state gets a fresh id.
    auto* d = new KeyedMaterial(0x201, 1);
    reg.insert(d);
    EXPECT_EQ(d->registrySlot, 2);
    reg.assignSortGroup(d);
    EXPECT_EQ(d->sortGroup, 2);
    const s32 head = reg.chainHead(1);
    reg.purgeUnused(); // b and d are still held by their owners
    EXPECT_EQ(reg.chainHead(1), head);
    d->release();
    b->release();
    reg.clear();
    EXPECT_EQ(reg.slotCount(), 0);
}
