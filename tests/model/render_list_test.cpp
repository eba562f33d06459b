// The render list on the recording device: draw order, batches, passes and
// the device calls they make; culling; device objects; lights; resource
// sets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/render/render_target.h"
#include "engine/render/surface_slots.h"
#include "engine/scene/camera.h"
#include "engine/scene/frustum.h"
#include "engine/scene/light.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/resource_set.h"
#include "engine/scene/model/static_mesh.h"
#include "model_test_support.h"

namespace ModelTest {
namespace {

using namespace Qd::Fp;

PureString text(const char* s) { return PureString(s, static_cast<s32>(std::strlen(s))); }

std::vector<std::string> calls(GpuRecordingDevice& d, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : d.log())
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// `count` meshes of one quad each, mesh i with material i.
void addQuadMeshes(ModelWrite::Model& m, u32 count)
{
    for (u32 i = 0; i < count; ++i) {
        ModelWrite::Mesh mesh;
        mesh.sphere[3] = 1.5f;
        mesh.surfaces.push_back(quad(i));
        m.meshes.push_back(mesh);
    }
}

// Meshes 0 to 3 with materials A (state 0x100), B (state 0x050), C (depth
// sorted), D (alpha 0.0005); nodes a1, a2 (mesh 0), b, c, d.
ModelWrite::Model scene()
{
    ModelWrite::Model m;
    m.materials = {material("A", 0, 0x100, 2), material("B", 0, 0x050), material("C", 5, 0),
                   material("D", 0, 0x200, 1, true, 0.0005f)};
    addQuadMeshes(m, 4);
    m.root = transformable("root");
    m.root.children = {meshNode("a1", 0, 0, 0, -5), meshNode("a2", 0, 1, 0, -6), meshNode("b", 1, 0, 0, -5),
                       meshNode("c", 2, 0, 0, -7), meshNode("d", 3, 0, 0, -5)};
    return m;
}

struct ListFixture : ::testing::Test {
    TestMaterials testMaterials; // the pass calls are the subject
    Device dev;
    Model model;
    RenderList list;
    void SetUp() override
    {
        load(model, ModelWrite::write(scene()));
        ASSERT_EQ(model.lastError(), "");
        model.createDeviceObjects(dev.device, false);
        list.addModel(model);
        materialLog().clear();
        dev.rec().clearLog();
    }
    void TearDown() override { model.releaseDeviceObjects(dev.device); }
};

TEST_F(ListFixture, DrawSortsBatchesAndRunsPasses)
{
    EXPECT_EQ(list.entryCount(), 5);
    list.draw(dev.context, DrawOptions{});
    // B before A (lower state), C (depth-sorted class) last; A's two nodes
    // are one batch of two passes; D's alpha is below 0.001: ended, not drawn.
    const std::vector<std::string> expected = {
        "passes B", "begin B 0", "apply B 0", "end B 1",
        "passes A", "begin A 0", "apply A 0", "apply A 0", "begin A 1", "apply A 1", "apply A 1", "end A 2",
        "end D 0",
        "passes C", "begin C 0", "apply C 0", "end C 1",
    };
    EXPECT_EQ(materialLog(), expected);
    EXPECT_EQ(list.lastBatchCount(), 4);
    // One draw per surface and pass, each over the whole quad.
    const auto draws = calls(dev.rec(), "drawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 6u);
    for (const std::string& d : draws)
        EXPECT_EQ(d, "drawIndexedPrimitive 4 0 0 4 0 2");
    EXPECT_EQ(calls(dev.rec(), "setVertexDeclaration").size(), 6u);
    // Draw state: depth test less-or-equal, solid fill.
    EXPECT_EQ(dev.rec().renderState(GpuRs::ZFunc), GpuCmp::LessEqual);
    EXPECT_EQ(dev.rec().renderState(GpuRs::FillMode), GpuFill::Solid);
}

// The sort class orders by its sign too: a negative priority (an opaque
// backdrop) draws before class 0, a greater one after the blended class.
TEST_F(ListFixture, NegativePriorityDrawsFirst)
{
    auto mat = [&](const char* node) {
        return static_cast<TestMaterial*>(model.findNode(text(node))->renderable()->getSurface(0)->getMaterial());
    };
    const struct {
        s32 a, b, c;
        std::vector<std::string> begins;
    } cases[] = {
        {0, 0, 5, {"begin B 0", "begin A 0", "begin A 1", "begin C 0"}},
        {-4, 0, 5, {"begin A 0", "begin A 1", "begin B 0", "begin C 0"}},
        {0, 4, 1, {"begin A 0", "begin A 1", "begin C 0", "begin B 0"}},
        {-8, -4, -32767, {"begin C 0", "begin A 0", "begin A 1", "begin B 0"}},
    };
    for (const auto& c : cases) {
        mat("a1")->cls = c.a;
        mat("b")->cls = c.b;
        mat("c")->cls = c.c;
        materialLog().clear();
        list.draw(dev.context, DrawOptions{});
        std::vector<std::string> begins;
        for (const std::string& l : materialLog())
            if (l.rfind("begin", 0) == 0)
                begins.push_back(l);
        EXPECT_EQ(begins, c.begins) << c.a << " " << c.b << " " << c.c;
    }
}

// The leading opaque draws in reverse under a strict depth test, the rest
// in the sorted order under less-or-equal. C, opaque after D's class, joins
// the run: D, the only draw it passes, draws nothing (alpha below 0.001).
TEST_F(ListFixture, OpaqueDrawsFirstGoFrontToBack)
{
    auto mat = [&](const char* node) {
        return static_cast<TestMaterial*>(model.findNode(text(node))->renderable()->getSurface(0)->getMaterial());
    };
    mat("a1")->opaque = mat("b")->opaque = true; // B, A, A sorted, then D's class and C
    mat("c")->opaque = true;
    const struct {
        bool frontToBack;
        std::vector<std::string> begins;
        std::vector<u32> zFuncs;
    } cases[] = {
        {false, {"begin B 0", "begin A 0", "begin A 1", "begin C 0"}, {GpuCmp::LessEqual}},
        {true, {"begin C 0", "begin A 0", "begin A 1", "begin B 0"}, {GpuCmp::LessEqual, GpuCmp::Less, GpuCmp::LessEqual}},
    };
    for (const auto& c : cases) {
        materialLog().clear();
        dev.rec().clearLog();
        DrawOptions o;
        o.opaqueFrontToBack = c.frontToBack;
        list.draw(dev.context, o);
        std::vector<std::string> begins;
        for (const std::string& l : materialLog())
            if (l.rfind("begin", 0) == 0)
                begins.push_back(l);
        EXPECT_EQ(begins, c.begins) << c.frontToBack;
        std::vector<u32> zFuncs;
        for (const std::string& l : calls(dev.rec(), "setRenderState 23 "))
            zFuncs.push_back(u32(std::stoul(l.substr(18))));
        EXPECT_EQ(zFuncs, c.zFuncs) << c.frontToBack;
        EXPECT_EQ(dev.rec().renderState(GpuRs::ZFunc), GpuCmp::LessEqual);
    }
    DrawOptions frontToBack;
    frontToBack.opaqueFrontToBack = true;
    // Every draw opaque: the strict test ends with the list.
    mat("d")->opaque = true;
    list.draw(dev.context, frontToBack);
    EXPECT_EQ(dev.rec().renderState(GpuRs::ZFunc), GpuCmp::LessEqual);
    // A target without depth keeps the sorted order: nothing would hide.
    RenderTargetDesc desc;
    desc.width = desc.height = 16;
    desc.colourFormat = kPixelFormatB8G8R8A8;
    std::unique_ptr<RenderTarget> target = qdCreateRenderTarget(dev.device, desc);
    ASSERT_NE(target, nullptr);
    ASSERT_FALSE(target->hasDepth());
    dev.device.setRenderTarget(target.get());
    materialLog().clear();
    list.draw(dev.context, frontToBack);
    dev.device.restoreBackBuffer();
    ASSERT_FALSE(materialLog().empty());
    EXPECT_EQ(materialLog()[0], "passes B");
}

// An opaque draw sorted after blended ones joins the leading opaque run
// only where, against every draw it would pass, it shares no pixel or is
// nearer at every pixel it may share with one that tests depth as the list
// does; a material of several passes on the way stops the moves (batches
// around a moved draw would join and interleave their passes).
TEST(RenderListHoist, OpaqueDrawsMoveOnlyPastDrawsTheyDoNotTouch)
{
    TestMaterials testMaterials;
    // P: opaque, first; L: blended, after P; O: opaque, after L's class.
    ModelWrite::Model m;
    m.materials = {material("P", 0, 0x100), material("L", 1, 0), material("O", 4, 0x100), material("M", 1, 0x200, 2)};
    addQuadMeshes(m, 4);
    m.root = transformable("root");
    // l over p; o1 far to the right of l, o2 over it behind it, o3 over it
    // in front of it (the test device's projection keeps z: less is nearer).
    m.root.children = {meshNode("p", 0, 0, 0, -5),  meshNode("l", 1, 0, 0, -4),       meshNode("o1", 2, 8, 0, -4),
                       meshNode("o2", 2, 0.5f, 0, -3), meshNode("m", 3, 0, 0, -4.5f), meshNode("o3", 2, 0.25f, 0, -6)};
    Device dev;
    Model model;
    load(model, ModelWrite::write(m));
    ASSERT_EQ(model.lastError(), "");
    model.createDeviceObjects(dev.device, false);
    auto mat = [&](const char* node) {
        return static_cast<TestMaterial*>(model.findNode(text(node))->renderable()->getSurface(0)->getMaterial());
    };
    mat("p")->opaque = mat("o1")->opaque = true;
    const struct {
        const char* name;
        bool frontToBack;
        bool multiPass; // m shown (its class sorts between p and l)
        bool listDepth; // l's fragments pass the list's test alone
        std::vector<std::string> applies;
    } cases[] = {
        {"sorted order", false, false, true, {"apply P 0", "apply L 0", "apply O 0", "apply O 0", "apply O 0"}},
        // o1 joins the run (drawn first of it, the run reversed); o2 and o3 stay.
        {"apart only", true, false, false, {"apply O 0", "apply P 0", "apply L 0", "apply O 0", "apply O 0"}},
        // o3, nearer than l and o2 where they meet, joins the run too.
        {"nearer", true, false, true, {"apply O 0", "apply O 0", "apply P 0", "apply L 0", "apply O 0"}},
        {"past several passes", true, true, true,
         {"apply P 0", "apply M 0", "apply M 1", "apply L 0", "apply O 0", "apply O 0", "apply O 0"}},
    };
    for (const auto& c : cases) {
        RenderList list;
        list.addModel(model);
        model.findNode(text("m"))->enabled = c.multiPass;
        mat("l")->listDepth = mat("o1")->listDepth = c.listDepth;
        materialLog().clear();
        DrawOptions o;
        o.opaqueFrontToBack = c.frontToBack;
        list.draw(dev.context, o);
        std::vector<std::string> applies;
        for (const std::string& l : materialLog())
            if (l.rfind("apply", 0) == 0)
                applies.push_back(l);
        EXPECT_EQ(applies, c.applies) << c.name;
    }
    // The moved draws sit in the run in their order, the one behind l after it.
    RenderList list;
    list.addModel(model);
    model.findNode(text("m"))->enabled = false;
    DrawOptions o;
    o.opaqueFrontToBack = true;
    ASSERT_EQ(list.prepare(dev.context, o), 5);
    EXPECT_EQ(list.entries[list.records[0].entry], model.findNode(text("p")));
    EXPECT_NE(list.entries[list.records[1].entry], model.findNode(text("o2")));
    EXPECT_NE(list.entries[list.records[2].entry], model.findNode(text("o2")));
    EXPECT_EQ(list.entries[list.records[3].entry], model.findNode(text("l")));
    EXPECT_EQ(list.entries[list.records[4].entry], model.findNode(text("o2")));
    model.releaseDeviceObjects(dev.device);
}

TEST_F(ListFixture, DepthOrderAndModeOne)
{
    list.sortMode = 1;
    list.draw(dev.context, DrawOptions{});
    // Depth order: non-sorted classes far to near (z -6 before -5).
    std::vector<std::string> applies;
    for (const std::string& l : materialLog())
        if (l.rfind("begin", 0) == 0)
            applies.push_back(l);
    ASSERT_FALSE(applies.empty());
    EXPECT_EQ(applies.front(), "begin A 0");
    // Mode 1 draws only nodes with render flag bit 0.
    model.findNode(text("b"))->renderFlags = 0;
    materialLog().clear();
    DrawOptions o;
    o.mode = 1;
    list.sortMode = 0;
    list.draw(dev.context, o);
    for (const std::string& l : materialLog())
        EXPECT_EQ(l.find(" B"), std::string::npos) << l;
}

TEST_F(ListFixture, CulledNodesIssueNothing)
{
    PerspectiveCamera camera;
    camera.setProjection(0.5f, 1.0f, 1.0f, 3.0f); // everything at z -5 and beyond is outside
    dev.context.setCamera(camera);
    list.draw(dev.context, DrawOptions{});
    EXPECT_TRUE(materialLog().empty());
    EXPECT_EQ(calls(dev.rec(), "drawIndexedPrimitive").size(), 0u);
    for (s32 i = 0; i < list.entryCount(); ++i)
        EXPECT_EQ(list.entryFlags[i], 0) << i;
    // Hidden nodes get no record either.
    dev.context.setCamera(Matrix_float::identity(), Matrix_float::identity());
    for (Space* s : model.nodes)
        s->setVisible(false);
    list.draw(dev.context, DrawOptions{});
    EXPECT_EQ(calls(dev.rec(), "drawIndexedPrimitive").size(), 0u);
}

TEST_F(ListFixture, FreedEntryIsReused)
{
    Space* b = model.findNode(text("b"));
    const s32 before = list.entryCount();
    list.removeRenderable(b);
    EXPECT_EQ(list.entryCount(), before);
    list.addRenderable(b);
    EXPECT_EQ(list.entryCount(), before);
}

// A geometry with a bounds tree: the draw keeps the visible half only.
// A camera node's render-list slots put it into the list's camera array
// (once) and take it out again; taking out one that is not listed is
// refused with a message and leaves the others in order.
TEST(RenderListCameras, CameraNodesEnterAndLeaveTheCameraArray)
{
    RenderList list;
    PerspectiveCamera a, b;
    OrthoCamera c;
    a.name = InternedString("a", 1);
    c.name = InternedString("c", 1);
    Space& nodeA = a;
    nodeA.addToRenderList(&list);
    static_cast<Space&>(c).addToRenderList(&list);
    nodeA.addToRenderList(&list);
    ASSERT_EQ(list.cameras.count(), 2);
    EXPECT_EQ(list.cameras[0], &a);
    EXPECT_EQ(list.cameras[1], &c);
    EXPECT_EQ(list.addCamera(&c), 1) << "a camera listed twice keeps its place";
    EXPECT_EQ(list.getCamera(text("c")), &c);
    testing::internal::CaptureStderr();
    static_cast<Space&>(b).removeFromRenderList(&list);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "render list: camera \"\" is not in the list; nothing is removed\n");
    EXPECT_EQ(list.cameras.count(), 2);
    nodeA.removeFromRenderList(&list);
    ASSERT_EQ(list.cameras.count(), 1);
    EXPECT_EQ(list.cameras[0], &c);
}

TEST(RenderListCull, BoundsTreeDrawsTheVisibleRanges)
{
    TestMaterials testMaterials;
    Device dev;
    ModelWrite::Model m;
    m.materials = {material("M")};
    ModelWrite::Mesh mesh;
    mesh.sphere[3] = 100;
    ModelWrite::Surface s = quad(0);
    s.indices = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3};
    s.nodes.resize(3);
    s.nodes[0] = {{0, 0, 0, 100}, 0, 12, 2};
    s.nodes[1] = {{0, 0, -5, 1}, 0, 6, 0};  // in view
    s.nodes[2] = {{0, 0, 50, 1}, 6, 6, 0};  // behind the camera
    mesh.surfaces.push_back(s);
    m.meshes = {mesh};
    m.root = meshNode("q", 0);
    Model model;
    load(model, ModelWrite::write(m));
    ASSERT_EQ(model.lastError(), "");
    model.createDeviceObjects(dev.device, false);
    RenderList list;
    list.addModel(model);
    PerspectiveCamera camera;
    camera.setProjection(1.0f, 1.0f, 1.0f, 20.0f);
    dev.context.setCamera(camera);
    dev.rec().clearLog();
    list.draw(dev.context, DrawOptions{});
    const auto draws = calls(dev.rec(), "drawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], "drawIndexedPrimitive 4 0 0 4 0 2");
    model.releaseDeviceObjects(dev.device);
}

TEST(DeviceObjects, TwiceGivesOneBufferCountedTwice)
{
    TestMaterials testMaterials;
    Device dev;
    ModelWrite::Model m;
    m.materials = {material("M")};
    ModelWrite::Mesh mesh;
    mesh.surfaces.push_back(quad(0));
    m.meshes = {mesh};
    m.root = meshNode("q", 0);
    Model model;
    load(model, ModelWrite::write(m));
    dev.rec().clearLog();
    model.createDeviceObjects(dev.device, false);
    model.createDeviceObjects(dev.device, false);
    EXPECT_EQ(calls(dev.rec(), "createVertexBuffer").size(), 1u);
    EXPECT_EQ(calls(dev.rec(), "createIndexBuffer").size(), 1u);
    EXPECT_EQ(calls(dev.rec(), "createVertexBuffer")[0].rfind("createVertexBuffer 48", 0), 0u);
    auto* surface = static_cast<MultiStreamStaticMesh*>(model.root->renderable())->surface(0);
    const SurfaceDeviceRecord& rec = dev.device.surfaceTable()[static_cast<size_t>(surface->geometry()->deviceSlot)];
    EXPECT_EQ(rec.useCount, 2);
    model.releaseDeviceObjects(dev.device);
    EXPECT_NE(rec.declaration, nullptr);
    model.releaseDeviceObjects(dev.device);
    EXPECT_EQ(rec.declaration, nullptr);
    EXPECT_EQ(rec.vertices[0], nullptr);
}

// Light nodes reach the device through the render context.
TEST(RenderListLights, DirectionalLightReachesTheDevice)
{
    Device dev;
    DirectionalLight light;
    for (int i = 0; i < 4; ++i) {
        light.diffuse[i] = 0.5f;
        light.ambient[i] = 0.25f;
    }
    light.ownLocalMatrix = Matrix_float::identity();
    RenderList list;
    list.addLight(&light);
    light.name.assign("sun", 3);
    EXPECT_EQ(list.getLight(text("sun")), &light);
    dev.rec().clearLog();
    EXPECT_EQ(list.applyLights(dev.context), 1u);
    EXPECT_EQ(calls(dev.rec(), "setLight").size(), 1u);
    EXPECT_TRUE(dev.rec().lightEnabled(0));
    const GpuLight& l = dev.rec().light(0);
    EXPECT_FLOAT_EQ(l.diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(l.ambient.g, 0.25f);
    // The light shines along its -z... the context negates the node's +z.
    EXPECT_FLOAT_EQ(l.direction[2], -1.0f);
    list.removeLight(&light);
    EXPECT_EQ(list.getLight(text("sun")), nullptr);
}

struct CountingResource : GraphicsResource {
    int creates = 0, releases = 0;
    void createDeviceObjects(RenderDevice&, bool) override
    {
        ++creates;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    void releaseDeviceObjects(RenderDevice&) override { ++releases; }
};

TEST(ResourceSets, BudgetsSliceUploads)
{
    ensureTypes();
    Device dev;
    CountingResource a, b;
    ResourceSet set;
    set.addDevice(&dev.device);
    set.addDevice(&dev.device);
    set.add(&a);
    set.add(&b);
    // Budget 0: one pair per call.
    EXPECT_FALSE(set.uploadWithinBudget(0, false));
    EXPECT_EQ(a.creates, 1);
    EXPECT_FALSE(set.uploadWithinBudget(0, false));
    EXPECT_FALSE(set.uploadWithinBudget(0, false));
    EXPECT_FALSE(set.uploadWithinBudget(0, false));
    EXPECT_TRUE(set.uploadWithinBudget(0, false));
    EXPECT_EQ(a.creates + b.creates, 4);
    // A resource added later is uploaded by the next call, alone.
    CountingResource c;
    set.add(&c);
    EXPECT_TRUE(set.uploadWithinBudget(ResourceSet::kNoLimit, false));
    EXPECT_EQ(c.creates, 2);
    EXPECT_EQ(a.creates, 2);
    EXPECT_TRUE(set.releaseWithinBudget(ResourceSet::kNoLimit));
    EXPECT_EQ(a.releases + b.releases + c.releases, 6);
}

TEST(ResourceSets, ModelSurfacesJoinTheSet)
{
    TestMaterials testMaterials;
    Model model;
    load(model, ModelWrite::write(scene()));
    ResourceSet set;
    set.addModel(model);
    EXPECT_EQ(set.resources.size(), 5u);
}

TEST(Uploader, UnlimitedBytesQueueNothingAndAbortIsAtomic)
{
    TextureCache cache;
    LoadEvents_Uploader up(cache);
    up.textureLoaded(3);
    EXPECT_EQ(up.queuedCount(), 0u);
    up.byteLimit = 0; // every load waits until aborted
    std::thread loader([&] { up.throttle(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    up.abort.store(1);
    loader.join();
    EXPECT_TRUE(up.cancelRequested());
    up.textureLoaded(3);
    EXPECT_EQ(up.queuedCount(), 1u);
    up.reset();
    EXPECT_EQ(up.queuedCount(), 0u);
    EXPECT_FALSE(up.cancelRequested());
}

} // namespace
} // namespace ModelTest
