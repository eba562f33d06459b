// Model files, the node tree, copies, the read-time checks, on hand-built
// fixtures.
#include <gtest/gtest.h>

#include "engine/material/effect_material.h"
#include "engine/scene/look_at.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/object_table.h"
#include "engine/scene/model/static_mesh.h"
#include "animation_fixture.h"
#include "engine/anim/animation_channel.h"
#include "model_test_support.h"
#include "tools/modeldump/model_extract.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace ModelTest {
namespace {

using namespace Qd::Fp;

// Builds models in memory, writes them to bytes and reads them back, then checks the node tree,
// shared meshes, copies, animation bindings, look-at constraints and the refusal of bad data. A
// failed load leaves the reason in lastError and an empty model, so tests look at that string
// before they touch nodes; the application block test calls the reader directly and sees its
// exceptions. Where a test uses TestMaterials it is declared ahead of the models and so outlives
// them. Later tests do the same with the demo table's generated files and compare the rewritten
// bytes.
PureString text(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }

// root - a (mesh 1), b (mesh 1), c - d; materials m0, m1; meshes 0 and 1.
ModelWrite::Model fixture()
{
    // Mesh 0 and material m0 are written although no node uses them. Other tests count on that: a
    // load keeps one mesh, and a copy with unique materials clones one material.
    ModelWrite::Model m;
    m.materials = {material("m0"), material("m1")};
    ModelWrite::Mesh mesh0, mesh1;
    // A radius of 1.5 covers quad corners such as (1, 1), which lie 1.414 from the middle.
    mesh0.sphere[3] = 1.5f;
    mesh0.surfaces.push_back(quad(0));
    mesh1.sphere[3] = 1.5f;
    mesh1.surfaces.push_back(quad(1, 3));
    m.meshes = {mesh0, mesh1};
    m.root = transformable("root");
    m.root.children.push_back(meshNode("a", 1));
    m.root.children.push_back(meshNode("b", 1));
    ModelWrite::Node c = transformable("c");
    // Nodes are held by value, so c has to be given its child and its block before it is pushed
    // into the root; a later change to c would not reach the tree.
    c.children.push_back(transformable("d"));
    c.appBlock = {1, 2, 3};
    m.root.children.push_back(c);
    return m;
}

TEST(ModelFile, FixtureLoadsWithItsTreeAndLists)
{
    TestMaterials testMaterials;
    Model model(text("x"));
    load(model, ModelWrite::write(fixture()));
    ASSERT_EQ(model.lastError(), "");
    ASSERT_EQ(model.nodes.count(), 5);
    EXPECT_EQ(model.root, model.nodes[0]);
    EXPECT_EQ(model.transformables.count(), 5);
    Space* a = model.findNode(text("a"));
    Space* b = model.findNode(text("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->parent(), model.root);
    EXPECT_EQ(model.getNode(text("d"))->parent(), model.findNode(text("c")));
    EXPECT_EQ(model.findNode(text("zz")), nullptr);
    // The two lookups differ on a missing name: findNode returns null, getNode throws.
    EXPECT_THROW(model.getNode(text("zz")), SceneLoadError);
    // Both mesh nodes share mesh 1: two references, the component's gone.
    ASSERT_NE(a->renderable(), nullptr);
    EXPECT_EQ(a->renderable(), b->renderable());
    EXPECT_EQ(a->renderable()->referenceCount(), 2);
    // The list holds a shared mesh once, and mesh 0, which no node refers to, is not in it.
    EXPECT_EQ(model.meshes.count(), 1);
    auto* mesh = static_cast<MultiStreamStaticMesh*>(a->renderable());
    ASSERT_EQ(mesh->getSurfaceCount(), 1);
    auto* s = mesh->surface(0);
    EXPECT_EQ(s->geometry()->vertexCount, 4);
    EXPECT_EQ(s->geometry()->indexCount, 6);
    std::vector<Point3_float> corners;
    s->gatherCornerPositions(corners);
    // Four vertices and six indices are two triangles; gathering follows the indices and gives one
    // position per triangle corner.
    ASSERT_EQ(corners.size(), 6u);
    EXPECT_EQ(corners[2].x, 1.0f);
    EXPECT_EQ(corners[2].y, 1.0f);
    EXPECT_EQ(static_cast<TestMaterial*>(s->getMaterial())->name, "m1");
    // The sorted name index finds the same nodes.
    model.buildNameIndex();
    EXPECT_EQ(model.findNode(text("a")), a);
    EXPECT_EQ(model.findNode(text("zz")), nullptr);
    EXPECT_NE(model.findMaterial(text("m1")), nullptr);
}

TEST(ModelFile, BigAndLittleEndianSourcesReadAlike)
{
    TestMaterials testMaterials;
    // The same quad in four source formats must give the same corners.
    for (u32 format : {0u, 3u, 9u, 10u}) {
        ModelWrite::Model m;
        m.materials = {material("m")};
        ModelWrite::Mesh mesh;
        mesh.surfaces.push_back(quad(0, format));
        m.meshes = {mesh};
        m.root = meshNode("q", 0);
        Model model;
        load(model, ModelWrite::write(m));
        ASSERT_EQ(model.lastError(), "") << format;
        auto* s = static_cast<MultiStreamStaticMesh*>(model.root->renderable())->surface(0);
        std::vector<Point3_float> corners;
        s->gatherCornerPositions(corners);
        ASSERT_EQ(corners.size(), 6u);
        // A wrong byte order could not pass: 1.0 is 3F800000 as a 32-bit float, and turned round
        // it is 0000803F, a number close to zero.
        EXPECT_EQ(corners[1].x, 1.0f) << format;
        EXPECT_EQ(corners[1].y, -1.0f) << format;
        EXPECT_EQ(corners[5].x, -1.0f) << format;
    }
}

TEST(ModelFile, EmptyModelHasNoNodes)
{
    ModelWrite::Model m;
    m.hasRoot = false;
    Model model;
    load(model, ModelWrite::write(m));
    // A file without a tree is valid, so there is no error, unlike the broken files below, which
    // also end up without nodes.
    EXPECT_EQ(model.lastError(), "");
    EXPECT_EQ(model.nodes.count(), 0);
    EXPECT_EQ(model.root, nullptr);
}

TEST(ModelFile, BrokenFilesLoadEmptyButReturnTrue)
{
    std::vector<ModelWrite::u8> good = ModelWrite::write(fixture());
    // Each copy has one fault: a wrong first byte, another version in byte 4, or the last seven
    // bytes missing.
    auto badMagic = good;
    badMagic[0] = 'X';
    auto badVersion = good;
    badVersion[4] = 31;
    auto shortFile = good;
    shortFile.resize(good.size() - 7);
    for (auto* bytes : {&badMagic, &badVersion, &shortFile}) {
        Model model(text("kept"));
        load(model, *bytes);
        EXPECT_NE(model.lastError(), "");
        EXPECT_EQ(model.nodes.count(), 0);
        EXPECT_EQ(model.root, nullptr);
        // A failed load empties the tree but leaves the model with a name, where unload clears it.
        EXPECT_FALSE(model.name.isNull());
    }
}

TEST(ModelFile, ReadTimeChecksFailTheLoad)
{
    TestMaterials testMaterials;
    struct Case {
        const char* what;
        // Changes the one surface before it is written, so the fault is in the file's bytes and it
        // is the reader that has to find it.
        void (*spoil)(ModelWrite::Surface&);
    };
    const Case cases[] = {
        {"three streams", [](ModelWrite::Surface& s) { s.streams.resize(3, s.streams[0]); }},
        {"33 elements",
         [](ModelWrite::Surface& s) {
             // Copies of a valid element, so only their number can be at fault.
             s.streams[0].elements.resize(33, s.streams[0].elements[0]);
         }},
        {"material index", [](ModelWrite::Surface& s) { s.material = 5; }},
        {"second child", [](ModelWrite::Surface& s) {
             s.nodes.resize(3, s.nodes[0]);
             // Three bounds nodes exist, 0 to 2, and the child index points past them.
             s.nodes[0].secondChild = 7;
         }},
        {"node range", [](ModelWrite::Surface& s) { s.nodes[0].indexCount = 9; }},
        {"index past the vertices", [](ModelWrite::Surface& s) { s.indices[4] = 4; }},
        {"source format", [](ModelWrite::Surface& s) { s.sourceFormat = 11; }},
        {"format the device cannot take", [](ModelWrite::Surface& s) { s.streams[0].elements[0].format = 0xB20044; }},
        {"usage the device cannot take", [](ModelWrite::Surface& s) { s.streams[0].elements[0].usage = 2; }},
        {"streams of different lengths", [](ModelWrite::Surface& s) {
             // Two streams are allowed by count, so the shortened second one is what must be
             // refused.
             s.streams.push_back(s.streams[0]);
             s.streams[1].data.resize(24);
         }},
        {"bounds node sphere not a number", [](ModelWrite::Surface& s) { s.nodes[0].sphere[1] = NAN; }},
        {"bounds node radius infinite", [](ModelWrite::Surface& s) { s.nodes[0].sphere[3] = INFINITY; }},
    };
    for (const Case& c : cases) {
        ModelWrite::Model m;
        m.materials = {material("m")};
        ModelWrite::Mesh mesh;
        mesh.surfaces.push_back(quad(0));
        // Must run before the mesh is copied into the model on the next line.
        c.spoil(mesh.surfaces[0]);
        m.meshes = {mesh};
        m.root = meshNode("q", 0);
        Model model;
        load(model, ModelWrite::write(m));
        EXPECT_NE(model.lastError(), "") << c.what;
        // A refused surface fails the whole model: nothing of the tree is kept.
        EXPECT_EQ(model.nodes.count(), 0) << c.what;
    }
    // Bounds of the model and of a mesh that are not finite.
    for (int where = 0; where < 3; ++where) {
        ModelWrite::Model bad;
        bad.materials = {material("m")};
        ModelWrite::Mesh badMesh;
        badMesh.surfaces.push_back(quad(0));
        // Spoils one of three bounds in turn: the mesh's sphere, the model's sphere, then the
        // model's box.
        if (where == 0)
            badMesh.sphere[0] = -INFINITY;
        else if (where == 1)
            bad.sphere[3] = NAN;
        else
            bad.box[4] = INFINITY;
        bad.meshes = {badMesh};
        bad.root = meshNode("q", 0);
        Model model;
        load(model, ModelWrite::write(bad));
        // The message is checked too, so a load that fails for another reason does not count.
        EXPECT_NE(model.lastError().find("not finite"), std::string::npos) << where << ": " << model.lastError();
        EXPECT_EQ(model.nodes.count(), 0) << where;
    }
    // A vertex block shorter than its header: cut the file inside it.
    ModelWrite::Model m;
    m.materials = {material("m")};
    ModelWrite::Mesh mesh;
    mesh.surfaces.push_back(quad(0));
    m.meshes = {mesh};
    // Without a root the tree takes eight bytes at the end of the file, which puts the cut below
    // inside the vertex data.
    m.hasRoot = false;
    auto bytes = ModelWrite::write(m);
    bytes.resize(bytes.size() - 8 - 20); // the empty tree and 20 vertex bytes
    Model model;
    load(model, bytes);
    EXPECT_NE(model.lastError(), "");
    // A node tree nested too deep for the reader.
    {
        ModelWrite::Model deep;
        deep.root = transformable("n");
        ModelWrite::Node* at = &deep.root;
        for (int i = 0; i < 300; ++i) {
            at->children.push_back(transformable("n"));
            // The pointer stays valid because each child list gets a single entry and is not grown
            // again.
            at = &at->children.back();
        }
        Model d;
        load(d, ModelWrite::write(deep));
        // The root and 300 levels below it go past the reader's limit, which must end in a message
        // and not in a stack overflow.
        EXPECT_NE(d.lastError().find("deeper"), std::string::npos);
    }
    // A mesh index past the component.
    m.hasRoot = true;
    // One mesh is in the file, so index 3 points past it. The model is the one from the truncation
    // case, written whole this time.
    m.root = meshNode("q", 3);
    Model model2;
    load(model2, ModelWrite::write(m));
    EXPECT_NE(model2.lastError(), "");
}

TEST(ModelFile, BasePathResolvesRelativeNames)
{
    TestMaterials testMaterials;
    ObjectTable t;
    // The base name is everything up to and including the bar, so a relative name can be appended
    // as it stands.
    t.setBaseNameFromModelName(text("data_steam/gui.qdp|mouse.qdm"));
    EXPECT_EQ(std::string(t.baseName.data, t.baseName.length), "data_steam/gui.qdp|");
    String r = t.resolveResourceName(text("tex.qdt"));
    EXPECT_EQ(std::string(r.data, r.length), "data_steam/gui.qdp|tex.qdt");
    // A name with a drive prefix is already absolute and does not get the base name.
    String abs = t.resolveResourceName(text("c:tex"));
    EXPECT_EQ(std::string(abs.data, abs.length), "c:tex");
}

TEST(ModelCopy, UniqueMaterialsAndBoundTracks)
{
    TestMaterials testMaterials;
    Model source;
    load(source, ModelWrite::write(fixture()));
    ASSERT_EQ(source.lastError(), "");
    // The registry is global and may hold other materials, so the copies are judged by the change
    // from this count.
    const s32 slotsBefore = MaterialRegistry::global().slotCount();

    Model shared;
    Model::copyFrom(1, shared, source, false);
    ASSERT_EQ(shared.nodes.count(), 5);
    // Without unique materials the copy's nodes point at the source's meshes, and no material is
    // registered.
    EXPECT_EQ(shared.findNode(text("a"))->renderable(), source.findNode(text("a"))->renderable());
    EXPECT_EQ(MaterialRegistry::global().slotCount(), slotsBefore);

    Model unique;
    Model::copyFrom(3, unique, source, true);
    ASSERT_EQ(unique.nodes.count(), 5);
    EXPECT_EQ(unique.findNode(text("d"))->parent(), unique.findNode(text("c")));
    EXPECT_EQ(unique.root, unique.nodes[0]);
    Space* a = unique.findNode(text("a"));
    Space* b = unique.findNode(text("b"));
    // A surface holds its material, so a copy with its own materials also needs its own mesh; the
    // vertex data can still be shared.
    ASSERT_NE(a->renderable(), source.findNode(text("a"))->renderable());
    auto* s = static_cast<MultiStreamStaticMesh*>(a->renderable())->surface(0);
    auto* orig = static_cast<MultiStreamStaticMesh*>(source.findNode(text("a"))->renderable())->surface(0);
    EXPECT_NE(s->getMaterial(), orig->getMaterial());
    // The test material's clone adds a mark to the name, which tells it from the original.
    EXPECT_EQ(static_cast<TestMaterial*>(s->getMaterial())->name, "m1'");
    // One clone per material the source uses (m0 belongs to no node's
    // mesh), shared by the copy's surfaces.
    EXPECT_EQ(MaterialRegistry::global().slotCount(), slotsBefore + 1);
    EXPECT_EQ(static_cast<MultiStreamStaticMesh*>(b->renderable())->surface(0)->getMaterial(), s->getMaterial());
    // The geometry is shared.
    EXPECT_EQ(s->geometry(), orig->geometry());

    // A real animation's tracks: by index, and by kind and name (interned:
    // the same pointer); a name the copy lacks binds nothing.
    std::unique_ptr<Animation> animation = threeTrackAnimation();
    // Bare pointers, taken to compare identity and to read the reference count after the animation
    // is gone; the binding's reference keeps the turn channel valid then.
    SharedObject* hide = animation->tracks[0].channel;
    SharedObject* turn = animation->tracks[1].channel;
    AnimationBinding binding;
    unique.bindAnimation(*animation, binding);
    // Two of the three tracks find a target; the third names a node the copy does not have.
    ASSERT_EQ(binding.tracks.size(), 2u);
    EXPECT_EQ(binding.tracks[0].target, unique.objectIndex[2]);
    EXPECT_EQ(binding.tracks[0].channel, hide);
    EXPECT_EQ(binding.tracks[1].target, static_cast<Animatable*>(a));
    EXPECT_EQ(binding.tracks[1].channel, turn);
    // One reference from the animation's track and one from the binding.
    EXPECT_EQ(turn->referenceCount(), 2);

    // Only targets of the given name.
    AnimationBinding onlyA;
    unique.bindAnimation(*animation, onlyA, "a");
    ASSERT_EQ(onlyA.tracks.size(), 1u);
    EXPECT_EQ(onlyA.tracks[0].target, static_cast<Animatable*>(a));
    // Gives back this binding's reference to the turn channel; otherwise the count below would be
    // 2 instead of 1.
    onlyA.clear();

    // The bound channels pose the copy's nodes, not the source's.
    for (const BoundTrack& t : binding.tracks)
        applyBoundChannel(t.channel, *t.target, t.property, 1.0f);
    EXPECT_EQ(static_cast<Space*>(unique.objectIndex[2])->visible, 0);
    const Matrix_float& m = static_cast<Transformable*>(a)->getLocalMatrix();
    // A quarter turn about z: the x row points along +y and the y row along -x. The translation
    // sits in row 3.
    EXPECT_EQ(m.m[0][1], 1.0f);
    EXPECT_EQ(m.m[1][0], -1.0f);
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(m.m[3][2], 6.0f);
    // The source's node still stands at 0, so the copy has transforms of its own.
    EXPECT_EQ(static_cast<Transformable*>(source.findNode(text("a")))->getLocalMatrix().m[3][0], 0.0f);

    // The binding keeps the channels alive past the animation.
    animation.reset();
    // With the animation gone the binding holds the last reference, and clearing it releases the
    // channel.
    EXPECT_EQ(turn->referenceCount(), 1);
    binding.clear();
}

// A track whose target lacks the property its channel writes is refused
// when the clip is bound, with a message; the other tracks play.
TEST(ModelAnimation, TracksTheTargetCannotTakeAreRefusedAtBinding)
{
    TestMaterials testMaterials;
    Model model;
    load(model, ModelWrite::write(fixture()));
    ASSERT_EQ(model.lastError(), "");
    std::unique_ptr<Animation> animation = mismatchedTrackAnimation();
    AnimationBinding binding;
    // Starts right before the binding, so the captured text is what binding printed.
    testing::internal::CaptureStderr();
    model.bindAnimation(*animation, binding);
    const std::string said = testing::internal::GetCapturedStderr();
    // Of three tracks only the one for property 1 is kept; the two refused ones do not stop it
    // from being bound.
    ASSERT_EQ(binding.tracks.size(), 1u);
    EXPECT_EQ(binding.tracks[0].property, 1);
    EXPECT_NE(said.find("animation: track 1 (\"a\" of kind 2097152) has no setFloat property 1000; the track is "
                        "not bound"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("track 2 (\"a\" of kind 2097152) has no setFloat property 14"), std::string::npos) << said;
    AnimationPlayback p;
    binding.initPlayback(p);
    p.setTime(0.5f);
    p.advanceTo(1.0f);
    // Property 1 drives the y translation, which the remaining track sets to 7.
    EXPECT_EQ(static_cast<Transformable*>(model.findNode(text("a")))->getLocalMatrix().m[3][1], 7.0f);
}

// A compound channel writes consecutive properties from the track's: a
// property that leaves no room for them is refused when the file is read.
TEST(ModelAnimation, PropertiesAChannelCannotAddressAreRefusedAtRead)
{
    std::vector<u8> channel3;
    // Appends a word with its lowest byte first.
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i)
            channel3.push_back(u8(v >> (8 * i)));
    };
    // One leading word, then three pairs of a word and the value 1.0: a compound channel with
    // three parts.
    word(0x3200);
    for (int k = 0; k < 3; ++k) {
        word(0x3006);
        word(0x3F800000u); // 1.0
    }
    // Bytes 4 to 11 are the first of those pairs alone, a channel that writes a single property.
    const std::vector<u8> constant(channel3.begin() + 4, channel3.begin() + 12);
    std::string error;
    EXPECT_EQ(oneTrackAnimation(0x7FFFFFFFu, channel3, error), nullptr);
    EXPECT_NE(error.find("track property 2147483647 leaves no room for the 3 properties"), std::string::npos) << error;
    // Three consecutive properties from 0x7FFFFFFE would need 0x80000000, past the largest signed
    // 32-bit number. From 0x7FFFFFFD the last one is 0x7FFFFFFF and just fits.
    EXPECT_EQ(oneTrackAnimation(0x7FFFFFFEu, channel3, error), nullptr);
    error.clear();
    EXPECT_NE(oneTrackAnimation(0x7FFFFFFDu, channel3, error), nullptr) << error;
    // The highest property number is accepted for a channel that writes only one.
    EXPECT_NE(oneTrackAnimation(0x7FFFFFFFu, constant, error), nullptr) << error;
    // As a signed number the property is -1, so the three are -1, 0 and 1 and nothing overflows.
    EXPECT_NE(oneTrackAnimation(0xFFFFFFFFu, channel3, error), nullptr) << error << " (-1, 0, 1)";
}

TEST(ModelCopy, UnloadEmptiesTheModel)
{
    TestMaterials testMaterials;
    Model model(text("n"));
    load(model, ModelWrite::write(fixture()));
    // Clears the name along with the nodes, the transformables and the root pointer.
    model.unload();
    EXPECT_TRUE(model.name.isNull());
    EXPECT_EQ(model.nodes.count(), 0);
    EXPECT_EQ(model.transformables.count(), 0);
    EXPECT_EQ(model.root, nullptr);
}

// A look-at constraint resolves after load and after a
// copy.
TEST(ModelLookAt, ResolvesAfterLoadAndCopy)
{
    TestMaterials testMaterials;
    ModelWrite::Model m;
    m.root = transformable("root");
    ModelWrite::Node eye = transformable("eye");
    // The matrix is stored flat by rows, so entries 12 to 14 are the translation in row 3.
    eye.matrix[14] = 10; // at z = 10
    // The 2 matches the target's place in the tree (root 0, eye 1, target 2), so the order of the
    // children below matters.
    eye.lookAts.push_back({1, 2});
    ModelWrite::Node target = transformable("target");
    target.matrix[12] = 10; // at (10, 0, 10)
    target.matrix[14] = 10;
    m.root.children = {eye, target};
    Model model;
    load(model, ModelWrite::write(m));
    ASSERT_EQ(model.lastError(), "");
    auto check = [](Model& md) {
        auto* e = static_cast<Transformable*>(md.getNode(text("eye")));
        auto* c = static_cast<TransformableConstraint_LookAt*>(e->firstConstraint());
        // Inside a lambda a failed assertion leaves only the lambda, and the test goes on after
        // the call.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->target(), md.getNode(text("target")));
        // -z points from the eye at the target (+x): the z row is -x.
        const Matrix_float& w = e->getWorldMatrix();
        // The eye at (0, 0, 10) sees the target at (10, 0, 10) along +x, so the z row is (-1, 0,
        // 0).
        EXPECT_NEAR(w.m[2][0], -1.0f, 1e-5f);
        EXPECT_NEAR(w.m[3][2], 10.0f, 1e-5f);
    };
    check(model);
    Model copy;
    Model::copyFrom(1, copy, model, false);
    // The target is looked up in the copy, so a constraint still pointing at the source's node
    // would fail here.
    check(copy);
}

// The writer and the reader agree byte for byte: write, read, extract,
// write again.
TEST(ModelRoundTrip, WriterAndReaderAgree)
{
    ModelWrite::Model m;
    m.materials = {ModelWrite::Material{}};
    ModelWrite::Mesh mesh;
    mesh.sphere[3] = 2;
    // Two source formats in one mesh, and another index kind on the second surface, so the
    // comparison covers more than one layout.
    mesh.surfaces = {quad(0, 0), quad(0, 3)};
    mesh.surfaces[1].indexKind = 2;
    m.meshes = {mesh};
    m.root = transformable("root");
    ModelWrite::Node eye = meshNode("eye", 0, 1, 2, 3);
    eye.lookAts.push_back({1, 2});
    eye.flags = 1;
    m.root.children = {eye, transformable("target")};
    // A missing name must come back as missing; written as something else it would change the
    // bytes.
    m.root.children[1].nullName = true;
    const auto bytes = ModelWrite::write(m);
    Model model;
    load(model, bytes);
    ASSERT_EQ(model.lastError(), "");
    // A field dropped on the way through the reader or the extraction would make the second file
    // differ from the first.
    EXPECT_EQ(ModelWrite::write(ModelDump::extract(model)), bytes);
}

// The demo table's models, generated by the build, load through the reader
// with their lit effect materials bound to the file's collections, and
// rewrite to the same bytes.
std::vector<ModelWrite::u8> demoBytes(const std::string& name)
{
    const std::string path = std::string(KV_BINARY_DIR) + "/data_steam/tables/demo/models/" + name + ".qdm";
    std::ifstream f(path, std::ios::binary);
    // Only an expectation, because an assertion cannot leave a function that returns a value. A
    // missing file gives empty bytes, and the caller's load check then fails too.
    EXPECT_TRUE(f) << path;
    return std::vector<ModelWrite::u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(DemoModels, LoadWithLitMaterialsAndRewriteByteForByte)
{
    // Each model with one of its materials and that material's colour.
    const struct {
        const char* name;
        const char* material;
        float rgb[3];
    } demo[] = {{"playfield", "playfield", {1.0f, 1.0f, 1.0f}},
                {"flipper", "flipper", {0.95f, 0.95f, 0.92f}},
                {"bumper", "bumper_cap", {0.95f, 0.2f, 0.15f}},
                {"post", "post", {0.8f, 0.8f, 0.85f}},
                {"ramp", "ramp", {0.25f, 0.45f, 0.9f}},
                {"ramp_metal", "ramp_metal", {0.75f, 0.75f, 0.8f}},
                {"spinner", "spinner", {0.8f, 0.8f, 0.82f}},
                {"diverter", "diverter", {0.9f, 0.6f, 0.2f}},
                {"ball", "ball", {0.85f, 0.85f, 0.88f}},
                {"display", "display", {0.08f, 0.08f, 0.08f}},
                {"cabinet", "wood", {1.0f, 1.0f, 1.0f}}};
    for (const auto& d : demo) {
        const std::vector<ModelWrite::u8> bytes = demoBytes(d.name);
        Model model;
        load(model, bytes, d.name);
        ASSERT_EQ(model.lastError(), "") << d.name;
        ASSERT_GT(model.meshes.count(), 0) << d.name;
        for (Renderable* r : model.meshes) {
            // The ball's sparks emitter shares the list; its own test is elsewhere.
            auto* mesh = dynamic_cast<MultiStreamStaticMesh*>(r);
            // Entries that are not static meshes have no surfaces to look at.
            if (mesh == nullptr)
                continue;
            for (s32 i = 0; i < mesh->getSurfaceCount(); ++i) {
                auto* e = dynamic_cast<EffectMaterial*>(mesh->surface(i)->getMaterial());
                ASSERT_NE(e, nullptr) << d.name;
                // Compiled at run time from the bound source.
                EXPECT_EQ(e->targetKind, 0u);
                EXPECT_NE(std::string(e->source.data(), size_t(e->source.length())).find("technique T0"),
                          std::string::npos);
                const s32 colour = e->findParameter(text("diffuseColor"));
                // Stops a negative index before the cast to size_t below would turn it into a huge
                // one.
                ASSERT_GE(colour, 0);
                EXPECT_EQ(e->parameters[size_t(colour)].valueFloat(3), 1.0f);
            }
        }
        auto* named = dynamic_cast<EffectMaterial*>(model.findMaterial(text(d.material)));
        ASSERT_NE(named, nullptr) << d.name;
        const s32 colour = named->findParameter(text("diffuseColor"));
        ASSERT_GE(colour, 0);
        // Compares exactly: the numbers must come through the file as the same 32-bit floats.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(named->parameters[size_t(colour)].valueFloat(c), d.rgb[c]) << d.name;
        // Checks the parts of the file that the material tests above do not look at.
        EXPECT_EQ(ModelWrite::write(ModelDump::extract(model)), bytes) << d.name;
    }
}

// A copy with unique materials clones the effect material; the clone keeps
// its name, colour and source and the source model keeps its own.
TEST(DemoModels, UniqueCopyClonesTheEffectMaterial)
{
    Model model;
    load(model, demoBytes("flipper"), "flipper");
    ASSERT_EQ(model.lastError(), "");
    Model copy;
    Model::copyFrom(3, copy, model, true);
    auto* a = dynamic_cast<EffectMaterial*>(model.findMaterial(text("flipper")));
    auto* b = dynamic_cast<EffectMaterial*>(copy.findMaterial(text("flipper")));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two different objects with equal values: changing a parameter in the copy must not reach the
    // source.
    EXPECT_NE(a, b);
    EXPECT_EQ(b->source.length(), a->source.length());
    EXPECT_TRUE(EffectMaterial::equalParameterValues(*a, *b));
    // The cloned materials must take the same places in the copy's lists, or the rewritten file
    // would differ.
    EXPECT_EQ(ModelWrite::write(ModelDump::extract(copy)), demoBytes("flipper"));
}

// Without the collections its materials name, or with a source position
// outside them, a demo model loads empty with the reason.
TEST(DemoModels, MaterialsWithoutTheirCollectionsLoadEmpty)
{
    Model model;
    load(model, demoBytes("bumper"), "bumper");
    ASSERT_EQ(model.lastError(), "");
    // Starts from a model known to load, so a failure below comes from the one thing taken away.
    const ModelWrite::Model good = ModelDump::extract(model);
    // Each entry removes one thing the materials depend on: the collections as a whole, the last
    // blob, or the programs.
    const std::vector<std::function<void(ModelWrite::Model&)>> cuts = {
        [](ModelWrite::Model& m) { m.collections = false; },
        [](ModelWrite::Model& m) { m.blobs.pop_back(); },
        [](ModelWrite::Model& m) { m.programs.clear(); },
    };
    for (size_t i = 0; i < cuts.size(); ++i) {
        // A fresh copy each time, so that one cut does not add to the next.
        ModelWrite::Model bad = good;
        cuts[i](bad);
        Model broken;
        load(broken, ModelWrite::write(bad), "bumper");
        EXPECT_NE(broken.lastError(), "") << i;
        EXPECT_EQ(broken.root, nullptr) << i;
        EXPECT_EQ(broken.meshes.count(), 0) << i;
    }
}

} // namespace
} // namespace ModelTest

namespace ModelTest {
namespace {
// Takes each node's application block; `leave` bytes of a non-empty block
// stay unread.
struct BlockCollector : Qd::Fp::ModelAppLoader {
    // Keyed by the node itself, which lets the test match a block to the node found by name.
    std::map<Qd::Fp::Space*, std::vector<u8>> blocks;
    u32 leave = 0;
    void nodeData(Qd::Fp::Space* node, u32 size, InputStream& in) override
    {
        // Makes an entry even for an empty block, so the number of entries is the number of nodes
        // reported.
        std::vector<u8>& b = blocks[node];
        // The sizes are unsigned: without the test an empty block with leave at 1 would wrap round
        // to over four billion bytes.
        b.resize(size > leave ? size - leave : 0);
        if (!b.empty())
            in.read(b.data(), static_cast<s32>(b.size()));
    }
};

// Reads the header first, since the model's read continues from where the header ends. Errors
// leave here as exceptions instead of ending in lastError.
void readWith(Qd::Fp::Model& model, const std::vector<u8>& bytes, Qd::Fp::ModelAppLoader& loader)
{
    ensureTypes();
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    Qd::Fp::Model::readHeader(in);
    Qd::Fp::Model::read(PureString("x.qdm", 5), model, in, &loader);
}
} // namespace

// Every node's application block reaches the reader's loader whole (the
// table's collision records travel so); a loader that leaves part of its
// block unread fails the read.
TEST(ModelFile, ApplicationBlocksReachTheLoader)
{
    TestMaterials testMaterials;
    const std::vector<u8> bytes = ModelWrite::write(fixture());
    BlockCollector loader;
    Qd::Fp::Model model(text("x"));
    readWith(model, bytes, loader);
    // Five nodes, five calls: nodes without application data are reported too, with a size of 0.
    ASSERT_EQ(loader.blocks.size(), 5u);
    Qd::Fp::Space* c = model.findNode(text("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(loader.blocks[c], (std::vector<u8>{1, 2, 3}));
    for (const auto& [node, block] : loader.blocks) {
        if (node != c) {
            EXPECT_TRUE(block.empty());
        }
    }

    BlockCollector lazy;
    // Only node c is affected: two of its three bytes are taken, and the one left over makes the
    // read throw.
    lazy.leave = 1;
    Qd::Fp::Model cut(text("x"));
    EXPECT_THROW(readWith(cut, bytes, lazy), SceneLoadError);
}
} // namespace ModelTest
