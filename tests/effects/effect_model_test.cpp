// Models holding particle effects and force fields, written through the
// model writer and read, resolved, collected, copied, drawn and driven by
// the physics through the real reader and types.
#include "engine/core/display.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/anim/spline.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/force_field.h"
#include "engine/scene/effects/marker_nodes.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/effects/sprite.h"
#include "engine/scene/material.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "emitter_fixture.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "physics/ball.h"
#include "physics/material.h"
#include "table/scene/model_particles.h"
#include "tools/modelwrite/model_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Qd;
using namespace Qd::Fp;
using effects_test::EmitterSpec;

namespace {

// A material that logs its applies; its record is a short name.
std::vector<std::string> g_applies;

// Shows by its name what happened to it: apply logs the name, and a clone gets an apostrophe, so
// "spark'" proves that a material was cloned and not shared.
class NamedMaterial : public Material, public DrawMaterial {
public:
    // Takes the type info of the effect material, the scene type for which the fixture attaches
    // the matching creator.
    NamedMaterial() { m_typeInfo = &qdSceneType(SceneType::EffectMaterial); }
    std::string name;
    u32 sortState() override { return 0; }
    void apply(RenderContext&, void*, const RenderTransforms&, u32) override { g_applies.push_back(name); }
    Material* cloneMaterial() const override
    {
        auto* m = new NamedMaterial();
        m->name = name + "'";
        return m;
    }
};

// Reads what material() below writes: a length byte, then that many characters with no terminator.
class NamedMaterialCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable*) const override
    {
        u8 n = 0;
        std::string text(16, '\0');
        // The length is checked before the read, since the buffer holds 16 characters. A longer
        // name or a stream that ends early throws, which makes the load fail.
        if (!in.readByte(n) || n > 16 || in.read(text.data(), n) != n)
            throw SceneLoadError("short material");
        auto* m = new NamedMaterial();
        m->name = text.substr(0, n);
        // The class has two bases and the result travels as void*, so it must be converted to
        // Material* first; the caller could not adjust the pointer afterwards.
        return static_cast<Material*>(m);
    }
};

// The length goes into one byte and the creator refuses more than 16 characters, so names have to
// stay within that.
ModelWrite::Material material(const std::string& name)
{
    ModelWrite::Material m;
    m.typeId = ModelWrite::kEffectMaterialType;
    m.body.push_back(static_cast<u8>(name.size()));
    m.body.insert(m.body.end(), name.begin(), name.end());
    return m;
}

// The tail holds the bytes a node kind adds after the common node record; a plain transformable
// leaves it empty.
ModelWrite::Node node(u32 typeId, const std::string& name, std::vector<u8> tail = {})
{
    ModelWrite::Node n;
    n.typeId = typeId;
    n.name = name;
    n.tail = std::move(tail);
    return n;
}

std::vector<u8> floats(std::initializer_list<float> values)
{
    ModelWrite::Out o;
    for (float v : values)
        o.f(v);
    return o.b;
}

// The sparks emitter: a point source spraying fast, short-lived particles,
// drawn with material 1; prewarmed for 0.25 s in steps of 0.1 s.
EmitterSpec sparks()
{
    EmitterSpec s;
    s.shape = effects_test::Bytes().u32(8193).f32(0.0f).f32(0.6f).b;
    s.material = 1;
    s.rate = 2000.0f;
    s.lifeA = 0.2f, s.lifeB = 0.4f;
    // The capacity fixes the size of the vertex buffers checked in the drawing test: 256 particles
    // x 144 bytes = 36864.
    s.capacity = 256;
    s.prewarmTime = 0.25f, s.prewarmStep = 0.1f;
    return s;
}

// Transformables in read order: root 0, "sparks" 1, "scaled" 2 (scale 2),
// "wind" 3 (a constant field under it), "pull" 4 (an exponential field at
// x = 3). The emitter is read
// before its fields.
ModelWrite::Model composite(const EmitterSpec& s)
{
    ModelWrite::Model m;
    // Emitters, sprites and libraries refer to materials by position: 0 is "smoke", 1 is "spark",
    // and 2 is the first position past the list.
    m.materials = {material("smoke"), material("spark")};
    m.root = node(0x1001, "root");
    // The emitter must stay the first child: the mesh test replaces the tail of children[0], and
    // the field positions 3 and 4 count from this order.
    m.root.children.push_back(node(0x4001, "sparks", effects_test::emitterRecord(s)));
    ModelWrite::Node scaled = node(0x1001, "scaled");
    // Elements 0, 5 and 10 are the diagonal of the 4 x 4 matrix, so this scales all three axes by
    // 2.
    scaled.matrix[0] = scaled.matrix[5] = scaled.matrix[10] = 2.0f;
    scaled.children.push_back(node(0xA001, "wind", floats({0.0f, 0.0f, -9.81f})));
    m.root.children.push_back(scaled);
    ModelWrite::Node pull = node(0xA003, "pull", floats({2.0f, 1.0f}));
    pull.matrix[12] = 3.0f;
    m.root.children.push_back(pull);
    return m;
}

// A refused record also passes the assertion here; the refusal shows in lastError() and in an
// empty node list. Callers therefore check lastError() themselves, both for good and for bad
// models.
void load(Model& model, const ModelWrite::Model& description)
{
    const std::vector<u8> bytes = ModelWrite::write(description);
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    ASSERT_TRUE(model.loadFromStream(PureString("effects/test.qdm", 16), in, nullptr));
}

// Returns null if the load failed or the node has another kind, so tests assert on it before they
// use the emitter.
EffectElement_ParticleEmitter* effectOf(Model& model)
{
    return dynamic_cast<EffectElement_ParticleEmitter*>(model.findNode(PureString("sparks", 6)));
}

// An exact comparison without tolerance. The live counts are compared first, so the byte
// comparison covers the same number of particles on both sides and ignores slots that are not
// alive.
bool sameParticles(const ParticleEmitter& a, const ParticleEmitter& b)
{
    return a.liveCount == b.liveCount && a.randomState == b.randomState && a.time == b.time &&
           std::memcmp(a.particles.data(), b.particles.data(), sizeof(Particle) * static_cast<size_t>(a.liveCount)) == 0;
}

class EffectModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scene type is given a reference to the creator, so the creator is static and
        // outlives the single test.
        static const NamedMaterialCreator creator;
        qdAttachSceneCreator(SceneType::EffectMaterial, creator);
        // The log is global, so applies recorded by an earlier test have to be dropped.
        g_applies.clear();
    }
};

} // namespace

TEST_F(EffectModel, LoadResolvesFieldsAfterTheWholeModelAndPrewarmsWithThem)
{
    Model model;
    // This first model without fields is the baseline for the prewarmed particles compared further
    // down.
    load(model, composite(sparks()));
    ASSERT_EQ(model.lastError(), "");
    EffectElement_ParticleEmitter* fx = effectOf(model);
    ASSERT_TRUE(fx);
    ParticleEmitter& e = fx->emitter();
    EXPECT_TRUE(e.forceFields.empty());
    // The same record with the fields "wind" and "pull".
    EmitterSpec s = sparks();
    // Positions of "wind" and "pull" among the transformables. Both come after the emitter in the
    // stream, so they cannot be resolved while its record is being read.
    s.fields = {3, 4};
    Model withFields;
    load(withFields, composite(s));
    ASSERT_EQ(withFields.lastError(), "");
    ParticleEmitter& f = effectOf(withFields)->emitter();
    ASSERT_EQ(f.forceFields.size(), 2u);
    EXPECT_EQ(f.forceFields[0], withFields.findNode(PureString("wind", 4)));
    EXPECT_EQ(f.forceFields[1], withFields.findNode(PureString("pull", 4)));
    const auto* spark = dynamic_cast<NamedMaterial*>(f.getMaterial());
    ASSERT_TRUE(spark);
    EXPECT_EQ(spark->name, "spark");

    // The prewarm after loading let the fields act: the same record without
    // fields has the same particles, only slower downwards.
    ASSERT_GT(f.liveCount, 0);
    // Both models emit from the same record and the same random state, so the counts agree and
    // particle 0 can be compared with its counterpart.
    ASSERT_EQ(f.liveCount, e.liveCount);
    EXPECT_EQ(f.time, e.time);
    // The constant field pulls along z with -9.81, so the velocity on that axis has to be lower
    // than without fields.
    EXPECT_LT(f.particles[0].velocity.z, e.particles[0].velocity.z);

    // A restart after the emitter ran on reproduces the state after loading.
    ParticleEmitter loaded;
    loaded.copyFrom(f);
    // Thirty steps of 0.05 s run the emitter on for 1.5 s, several times the longest particle life
    // of 0.4 s, so the state has certainly moved away from the loaded one.
    for (int i = 0; i < 30; ++i)
        effectOf(withFields)->process(0.05f);
    EXPECT_FALSE(sameParticles(f, loaded));
    // Matching the loaded state takes more than clearing the particles: the random state and the
    // time have to return, and the prewarm has to run again with the fields.
    effectOf(withFields)->restart();
    EXPECT_TRUE(sameParticles(f, loaded));
}

TEST_F(EffectModel, BadReferencesFailTheLoad)
{
    struct Case {
        const char* what;
        std::vector<u32> fields;
        u32 material;
    };
    // The composite has transformables 0 to 4, so 5 is the first position past them, and 0 is the
    // root, which is no force field. With two materials, index 2 is the first one out of range.
    const Case cases[] = {
        {"field position past the transformables", {5}, 1},
        {"field position naming a plain node", {0}, 1},
        {"material past the list", {}, 2},
    };
    for (const Case& c : cases) {
        EmitterSpec s = sparks();
        s.fields = c.fields;
        s.material = c.material;
        Model model;
        load(model, composite(s));
        EXPECT_NE(model.lastError(), "") << c.what;
        // A failed load must not leave half a model behind: the nodes read before the bad
        // reference are gone too.
        EXPECT_EQ(model.nodes.count(), 0) << c.what;
    }
}

TEST_F(EffectModel, ProcessablesAreTheEffectNodes)
{
    Model model;
    load(model, composite(sparks()));
    DynamicArray<Processable*> list;
    qdCollectProcessables(model.nodes, list);
    // Collecting a second time into the same list must not enter the emitter again, so one entry
    // is expected after both calls.
    qdCollectProcessables(model.nodes, list);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list[0], static_cast<Processable*>(effectOf(model)));
}

TEST_F(EffectModel, CopiesShareTheEmitterWithoutFlag4AndOwnItWithIt)
{
    EmitterSpec s = sparks();
    s.fields = {3};
    Model source;
    load(source, composite(s));
    EffectElement_ParticleEmitter* fx = effectOf(source);
    ASSERT_TRUE(fx);

    Model shared;
    // Flag 4 is absent, so the copied node refers to the emitter of the source and both nodes move
    // the same particles.
    Model::copyFrom(1, shared, source, false);
    EffectElement_ParticleEmitter* sfx = effectOf(shared);
    ASSERT_TRUE(sfx);
    EXPECT_EQ(&sfx->emitter(), &fx->emitter());
    // The time is read before the copy is processed; a change seen through the source then proves
    // the sharing.
    const float t = fx->emitter().time;
    sfx->process(0.01f);
    EXPECT_NE(fx->emitter().time, t) << "processing the copy advances the source's particles";

    Model own;
    // With flag 4 the copy gets an emitter of its own that starts with the same particles, random
    // state and time.
    Model::copyFrom(1 | 4, own, source, false);
    EffectElement_ParticleEmitter* ofx = effectOf(own);
    ASSERT_TRUE(ofx);
    EXPECT_NE(&ofx->emitter(), &fx->emitter());
    EXPECT_TRUE(sameParticles(ofx->emitter(), fx->emitter()));
    EXPECT_EQ(ofx->emitter().getMaterial(), fx->emitter().getMaterial()) << "the copy table's material";
    // The copy's remap moved its fields to the copy's nodes at the same
    // positions; a second remap keeps them there.
    EXPECT_EQ(ofx->emitter().forceFields[0], own.findNode(PureString("wind", 4)));
    // S lists the objects of the source and N those of the copy; the hook replaces references
    // found in the first by their counterparts in the second. The fields already point into the
    // copy, so they are not in S and have to stay as they are.
    ObjectTable S, N;
    source.collectObjects(S);
    own.collectObjects(N);
    for (Space* n : own.nodes)
        n->nodeHook25(&S, &N);
    EXPECT_EQ(ofx->emitter().forceFields[0], own.findNode(PureString("wind", 4)));
    // The shared copy's remap leaves the source alone.
    ObjectTable M;
    shared.collectObjects(M);
    // The shared emitter belongs to the source. If this remap changed it, the source would be
    // driven by fields of another model.
    for (Space* n : shared.nodes)
        n->nodeHook25(&S, &M);
    EXPECT_EQ(fx->emitter().forceFields[0], source.findNode(PureString("wind", 4)));

    // Copy flags of all ones clone the material.
    Model unique;
    Model::copyFrom(0xFFFFFFFFu, unique, source, false);
    const auto* m = dynamic_cast<NamedMaterial*>(effectOf(unique)->emitter().getMaterial());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "spark'");
}

namespace {

// The order of the members matters: the render device is built from the system and the display,
// and the context from the device. Destruction runs the other way round, so what is referred to
// goes last.
struct Device {
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(64, 32)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    GpuRecordingDevice& rec() { return *system.lastDevice(); }
};

} // namespace

TEST_F(EffectModel, TheRenderListDrawsLiveParticlesAsQuadsThroughTheMaterial)
{
    EmitterSpec s = sparks();
    // Without a prewarm nothing is alive after loading, which the first draw below depends on.
    s.prewarmTime = 0.0f;
    Model model;
    load(model, composite(s));
    EffectElement_ParticleEmitter* fx = effectOf(model);
    ASSERT_TRUE(fx);
    Device d;
    ASSERT_TRUE(d.device.valid());

    // Device objects come through the model's temporary render list before
    // anything was emitted; the list the view keeps is filled once, too.
    d.rec().clearLog();
    model.createDeviceObjects(d.device, false);
    EXPECT_EQ(d.rec().count("createVertexDeclaration"), 1u);
    EXPECT_EQ(d.rec().count("createVertexBuffer 36864 8 0 0"), 3u) << "256 particles x 144 bytes";
    RenderList list;
    list.addModel(model);
    ASSERT_EQ(list.entries.count(), 1);
    d.rec().clearLog();
    list.draw(d.context, DrawOptions{});
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive"), 0u) << "nothing alive: no draw";
    // The material must not be applied either when there is nothing to draw.
    EXPECT_TRUE(g_applies.empty());

    fx->process(0.01f);
    const s32 live = fx->emitter().liveCount;
    ASSERT_GT(live, 0);
    float sphere[4];
    fx->emitter().getBoundingSphere(sphere);
    // A radius this large keeps the emitter from being culled, wherever its particles have gone.
    EXPECT_EQ(sphere[3], 1e15f);

    d.rec().clearLog();
    for (int i = 0; i < 3; ++i)
        list.draw(d.context, DrawOptions{});
    // Each particle is a quad of 4 vertices and 2 triangles, and all live ones go into one call.
    // With 20 alive, the call would name 80 vertices and 40 triangles.
    const std::string call = "drawIndexedPrimitive 4 0 0 " + std::to_string(live * 4) + " 0 " + std::to_string(live * 2);
    EXPECT_EQ(d.rec().count(call), 3u) << call;
    EXPECT_EQ(g_applies, (std::vector<std::string>{"spark", "spark", "spark"}));
    // The index moves on with each draw that writes vertices and wraps after the third buffer. The
    // earlier empty draw did not advance it, or it would not be back at 0.
    EXPECT_EQ(fx->emitter().currentBuffer(), 0) << "three draws went round the three buffers";

    model.releaseDeviceObjects(d.device);
    const SurfaceTable& table = d.device.surfaceTable();
    // The slot is still within the table after the release. The conversion to size_t also makes a
    // negative slot fail here, before it is used as an index.
    ASSERT_LT(static_cast<size_t>(fx->emitter().deviceSlot()), table.size());
    EXPECT_EQ(table[static_cast<size_t>(fx->emitter().deviceSlot())].declaration, nullptr);
}

TEST_F(EffectModel, ABumperHitEmitsSparksThroughThePhysicsParticleCalls)
{
    EmitterSpec s = sparks();
    // No prewarm, so every live particle counted below comes from a collision.
    s.prewarmTime = 0.0f;
    Model ballModel;
    load(ballModel, composite(s));
    ParticleService service;
    service.bind(ballModel.nodes);
    ASSERT_EQ(service.count(), 1);
    ASSERT_EQ(std::string(service.emitters()[0]->name()), "sparks");

    Physics::Ball ball;
    Physics::BallModelBinding binding;
    binding.emitters = service.emitters();
    binding.emitterCount = service.count();
    ball.bindModel(binding);
    ParticleEmitter& e = effectOf(ballModel)->emitter();
    // Binding the model to the ball sets this flag, which stops the emitter from spraying during
    // its normal processing.
    EXPECT_TRUE(e.flags & ParticleEmitter::kEmissionOff) << "bound emitters are driven by the physics";

    // The bumper's surface material gets the ball's "sparks" emitter.
    Physics::SurfaceMaterial bumper;
    bumper.index = 7;
    const s32 slot = ball.findNodeSlot("sparks");
    ASSERT_EQ(slot, 0);
    // The emitters for surfaces are looked up by the index of the surface material, so a contact
    // with material 7 finds the emitter stored in entry 7.
    ball.materialEmitters[bumper.index].emitter = ball.emitters[slot].emitter;
    // The threshold is a speed at the contact: the slow contact with 0.3 stays below 0.5, the hit
    // with 2.0 exceeds it.
    ball.materialEmitters[bumper.index].threshold = 0.5f;

    // The model's own processing only ages what is out: nothing is emitted.
    effectOf(ballModel)->process(0.01f);
    EXPECT_EQ(e.liveCount, 0);

    Physics::Contact slow;
    slow.point = {0.1f, 0.2f, 0.03f};
    slow.relativeVelocity = {0.0f, 0.3f, 0.0f};
    slow.material = &bumper;
    Physics::emitCollisionParticles(ball, slow, 0.01f);
    EXPECT_EQ(e.liveCount, 0) << "below the threshold";

    // Copies the point and the material from the slow contact, so the speed is the one thing that
    // differs between the two calls.
    Physics::Contact hit = slow;
    hit.relativeVelocity = {0.0f, 2.0f, 0.0f};
    Physics::emitCollisionParticles(ball, hit, 0.01f);
    ASSERT_GT(e.liveCount, 10);
    EXPECT_TRUE(e.flags & ParticleEmitter::kEmissionOff) << "switched off again after the hit";
    for (s32 i = 0; i < e.liveCount; ++i) {
        const Point3_float d = e.particles[static_cast<size_t>(i)].position.subtract(hit.point);
        // A particle may have travelled during the step of 0.01 s, so a distance below 0.1 is
        // accepted instead of the exact contact point.
        EXPECT_LT(std::sqrt(d.dot(d)), 0.1f) << "sparks start at the contact";
    }
}

TEST_F(EffectModel, SpritesReadDrawAStripAndCopiesShareTheMaterial)
{
    EmitterSpec quiet = sparks();
    quiet.prewarmTime = 0.0f;
    ModelWrite::Model m = composite(quiet);
    ModelWrite::Node sprite = node(0x4002, "glow");
    ModelWrite::Out tail;
    // The sprite record adds the material position, the width and the height: "spark", 2 wide and
    // 1 high.
    tail.le(1);
    tail.f(2.0f);
    tail.f(1.0f);
    sprite.tail = tail.b;
    m.root.children.push_back(sprite);
    Model model;
    load(model, m);
    ASSERT_EQ(model.lastError(), "");
    auto* glow = dynamic_cast<EffectElement_Sprite3D*>(model.findNode(PureString("glow", 4)));
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->renderable(), static_cast<Renderable*>(&glow->sprite));
    auto* spark = dynamic_cast<NamedMaterial*>(glow->sprite.getMaterial());
    ASSERT_TRUE(spark);
    EXPECT_EQ(spark->name, "spark");

    SpriteVertex v[4];
    // The matrix is left at its default, so the corners are plain half extents: 2 x 1 gives x = -1
    // or 1 and y = -0.5 or 0.5.
    Sprite3D::vertices(Matrix_float{}, 2.0f, 1.0f, v);
    // Each row holds x, y, u, v in strip order: lower left, lower right, upper left, upper right.
    // The v coordinate runs downwards, so the lower corners have v = 1.
    const float plain[4][4] = {{-1, -0.5f, 0, 1}, {1, -0.5f, 1, 1}, {-1, 0.5f, 0, 0}, {1, 0.5f, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].position[0], plain[i][0]) << i;
        EXPECT_EQ(v[i].position[1], plain[i][1]) << i;
        EXPECT_EQ(v[i].position[2], 0.0f);
        EXPECT_EQ(v[i].normal[2], -1.0f);
        EXPECT_EQ(v[i].uv[0], plain[i][2]) << i;
        EXPECT_EQ(v[i].uv[1], plain[i][3]) << i;
    }
    Matrix_float scaled;
    // Just the x axis is scaled, yet both half extents are expected to double: x from 1 to 2 and y
    // from 0.5 to 1. The sprite keeps its proportions.
    scaled.m[0][0] = 2.0f;
    Sprite3D::vertices(scaled, 2.0f, 1.0f, v);
    EXPECT_EQ(v[3].position[0], 2.0f);
    EXPECT_EQ(v[3].position[1], 1.0f);

    // Never culled; drawn as one strip of two triangles in the quad layout.
    Device d;
    RenderList list;
    list.addModel(model);
    ASSERT_EQ(list.entries.count(), 2) << "the emitter and the sprite";
    d.rec().clearLog();
    list.draw(d.context, DrawOptions{});
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive"), 0u) << "the emitter has nothing alive";
    // Format 274 is position, normal and one texture coordinate pair, the layout of SpriteVertex:
    // 12 + 12 + 8 = 32 bytes. That is the stride in the draw below, where primitive type 5 is a
    // triangle strip and 2 the number of triangles.
    EXPECT_EQ(d.rec().count("setFvf 274"), 1u);
    EXPECT_EQ(d.rec().count("drawPrimitiveUp 5 2 32"), 1u);

    // Counted before the copy is made, so the increase shows that the copied sprite holds a
    // reference of its own.
    const s32 references = spark->referenceCount();
    Model copy;
    Model::copyFrom(0xFFFFFFFFu, copy, model, false);
    auto* glowCopy = dynamic_cast<EffectElement_Sprite3D*>(copy.findNode(PureString("glow", 4)));
    ASSERT_TRUE(glowCopy);
    // Differs from the emitter, whose material is cloned under the same flags.
    EXPECT_EQ(glowCopy->sprite.getMaterial(), spark) << "shared even when materials are cloned";
    EXPECT_GT(spark->referenceCount(), references);
    EXPECT_EQ(glowCopy->sprite.width, 2.0f);
    EXPECT_EQ(glowCopy->sprite.height, 1.0f);
}

TEST_F(EffectModel, SpriteRecordsWithBadValuesFailTheLoad)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        u32 material;
        float width;
    };
    // One value is bad in each row: material 2 with a list of two, or a width that is not finite.
    // The height is fine in both, so the refusal comes from the value named.
    for (const Case& c : {Case{"material past the list", 2, 1.0f}, Case{"infinite width", 0, inf}}) {
        ModelWrite::Model m = composite(sparks());
        ModelWrite::Out tail;
        tail.le(c.material);
        tail.f(c.width);
        tail.f(1.0f);
        m.root.children.push_back(node(0x4002, "glow", tail.b));
        Model model;
        load(model, m);
        EXPECT_NE(model.lastError(), "") << c.what;
    }
}

TEST_F(EffectModel, MeshParticlesDrawTheFirstMeshOncePerParticle)
{
    EmitterSpec s = sparks();
    s.prewarmTime = 0.0f;
    // These flags choose mesh particles instead of quads; with this kind the record must name at
    // least one mesh.
    s.flags = 0x10000 | (2u << 25);
    // Position 0 is the single mesh added to the model below.
    s.meshes = {0};
    ModelWrite::Model m = composite(s);
    ModelWrite::Mesh mesh;
    mesh.sphere[3] = 1.5f;
    mesh.surfaces.push_back(ModelWrite::quadSurface(0));
    m.meshes.push_back(mesh);
    Model model;
    load(model, m);
    ASSERT_EQ(model.lastError(), "");
    EffectElement_ParticleEmitter* fx = effectOf(model);
    ASSERT_TRUE(fx);
    ASSERT_EQ(fx->emitter().meshes.size(), 1u);
    fx->process(0.01f);
    const s32 live = fx->emitter().liveCount;
    ASSERT_GT(live, 0);

    Device d;
    RenderList list;
    list.addModel(model);
    // The mesh needs its buffers on the device before it can be drawn. The log is cleared
    // afterwards, so that it holds nothing but the draws.
    list.createDeviceObjects(d.device, false);
    d.rec().clearLog();
    list.draw(d.context, DrawOptions{});
    // One call per particle, each with the 4 vertices and 2 triangles of the quad surface, where
    // quad particles would share a single call.
    EXPECT_EQ(d.rec().count("drawIndexedPrimitive 4 0 0 4 0 2"), static_cast<size_t>(live));
    list.releaseDeviceObjects(d.device);

    // A mesh index past the model's meshes, or a mesh kind without a mesh,
    // fails the load.
    for (const std::vector<u32>& meshes : {std::vector<u32>{1}, std::vector<u32>{}}) {
        // The model has one mesh, so index 1 is the first past the end; the empty list leaves the
        // mesh kind with nothing to draw.
        EmitterSpec bad = s;
        bad.meshes = meshes;
        ModelWrite::Model w = m;
        // composite() puts the emitter first under the root, so replacing this tail exchanges the
        // emitter record and leaves the rest of the model valid.
        w.root.children[0].tail = effects_test::emitterRecord(bad);
        Model refused;
        load(refused, w);
        EXPECT_NE(refused.lastError(), "");
    }
}

namespace {

std::vector<u8> bytes(std::initializer_list<u32> words)
{
    ModelWrite::Out o;
    for (u32 w : words)
        o.le(w);
    return o.b;
}

// Gives null both for a missing name and for a node of another kind. The copy tests use the second
// case to show that a node has lost its kind.
template <class T> T* nodeOf(Model& model, const char* name)
{
    return dynamic_cast<T*>(model.findNode(PureString(name, static_cast<s32>(std::strlen(name)))));
}

// Every marker kind under one root, with the material library listing
// material 1 twice and material 0 once.
ModelWrite::Model markers()
{
    ModelWrite::Model m;
    m.materials = {material("smoke"), material("spark")};
    m.root = node(0x1001, "root");
    m.root.children.push_back(node(0x1004, "ball", floats({0.5f})));
    m.root.children.push_back(node(0x1006, "cube"));
    m.root.children.push_back(node(0x1007, "box", floats({1, 2, 3})));
    m.root.children.push_back(node(0x1008, "capsule", floats({4, 5})));
    ModelWrite::Out strips;
    // Two strips follow, each with a point count, its points and a flag byte. The first has four
    // points at x = 0 to 3, the second one point.
    strips.le(2);
    strips.le(4);
    for (int i = 0; i < 4; ++i)
        strips.f(static_cast<float>(i)), strips.f(0.0f), strips.f(1.0f);
    // A value other than 0 and 1, to show that any nonzero flag byte is read as true.
    strips.u8v(2);
    strips.le(1);
    strips.f(9), strips.f(9), strips.f(9);
    strips.u8v(0);
    m.root.children.push_back(node(0x1020, "path", strips.b));
    ModelWrite::Out spline;
    // Two entries follow: one spline with its type, a count of 1 and twelve floats, then a 0 that
    // stands for no spline.
    spline.le(2);
    spline.le(0x10001);
    spline.le(1);
    for (int i = 0; i < 12; ++i)
        spline.f(static_cast<float>(i));
    spline.le(0);
    m.root.children.push_back(node(0x1021, "curve", spline.b));
    // Three entries, the materials 1, 1 and 0. The repeated one matters for the collecting and
    // reference checks.
    m.root.children.push_back(node(0x1005, "library", bytes({3, 1, 1, 0})));
    return m;
}

} // namespace

TEST_F(EffectModel, MarkerNodesReadTheirValuesAndCopyAsTheirKindsSay)
{
    // Record lengths: the cube is a plain transformable record, the box 12
    // bytes longer, the capsule 8.
    ModelWrite::Out plain, cube, box, capsule;
    ModelWrite::writeNodeRecord(plain, node(0x1001, "n"));
    ModelWrite::writeNodeRecord(cube, node(0x1006, "n"));
    ModelWrite::writeNodeRecord(box, node(0x1007, "n", floats({1, 2, 3})));
    ModelWrite::writeNodeRecord(capsule, node(0x1008, "n", floats({4, 5})));
    EXPECT_EQ(cube.b.size(), plain.b.size());
    // Three floats of 4 bytes make the 12, and the two floats of the capsule make the 8.
    EXPECT_EQ(box.b.size(), plain.b.size() + 12);
    EXPECT_EQ(capsule.b.size(), plain.b.size() + 8);

    Model model;
    load(model, markers());
    ASSERT_EQ(model.lastError(), "");
    ASSERT_TRUE(nodeOf<Transformable_Sphere>(model, "ball"));
    EXPECT_EQ(nodeOf<Transformable_Sphere>(model, "ball")->radius, 0.5f);
    ASSERT_TRUE(nodeOf<Transformable_CorneredUnitCube>(model, "cube"));
    EXPECT_EQ(nodeOf<Transformable_MaxBox>(model, "box")->dimensions[2], 3.0f);
    EXPECT_EQ(nodeOf<Transformable_MaxCapsule>(model, "capsule")->dimensions[1], 5.0f);
    auto* path = nodeOf<Transformable_LineStrips3>(model, "path");
    ASSERT_TRUE(path);
    ASSERT_EQ(path->strips.size(), 2u);
    EXPECT_EQ(path->strips[0].points.size(), 4u);
    EXPECT_EQ(path->strips[0].points[3].x, 3.0f);
    EXPECT_TRUE(path->strips[0].stripFlag) << "a flag byte of 2 is true";
    EXPECT_FALSE(path->strips[1].stripFlag);
    auto* curve = nodeOf<Transformable_Spline3>(model, "curve");
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->splines.size(), 2u);
    ASSERT_TRUE(curve->splines[0]);
    // The empty entry keeps its place as null, so code walking the splines has to test each one.
    EXPECT_FALSE(curve->splines[1]);
    EXPECT_EQ(curve->splines[0]->evaluate(0.0f).x, 0.0f);
    auto* library = nodeOf<Transformable_MaterialLib>(model, "library");
    ASSERT_TRUE(library);
    ASSERT_EQ(library->materials.count(), 3);
    EXPECT_EQ(library->materials[0], library->materials[1]);
    ObjectTable collected;
    library->collect(collected);
    EXPECT_EQ(collected.materials.count(), 2) << "listed twice, entered once";

    // Copies: solids keep their values; strips and splines become plain
    // transformables (the lossy copies of their kinds); the library refers
    // to the copy table's materials, the clones under unique materials.
    Model copy;
    // The last argument asks for unique materials, so the library of this copy must end up with
    // clones.
    Model::copyFrom(1, copy, model, true);
    ASSERT_EQ(copy.nodes.count(), model.nodes.count());
    EXPECT_EQ(nodeOf<Transformable_Sphere>(copy, "ball")->radius, 0.5f);
    EXPECT_EQ(nodeOf<Transformable_MaxBox>(copy, "box")->dimensions[0], 1.0f);
    EXPECT_EQ(nodeOf<Transformable_MaxCapsule>(copy, "capsule")->dimensions[0], 4.0f);
    EXPECT_TRUE(nodeOf<Transformable_CorneredUnitCube>(copy, "cube"));
    EXPECT_FALSE(nodeOf<Transformable_LineStrips3>(copy, "path"));
    EXPECT_TRUE(nodeOf<Transformable>(copy, "path"));
    EXPECT_FALSE(nodeOf<Transformable_Spline3>(copy, "curve"));
    auto* libraryCopy = nodeOf<Transformable_MaterialLib>(copy, "library");
    ASSERT_TRUE(libraryCopy);
    const auto* cloned = dynamic_cast<NamedMaterial*>(libraryCopy->materials[0]);
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->name, "spark'");

    // A shared copy's library holds one more reference per entry and drops
    // exactly those with its node.
    Material* spark = library->materials[0];
    // The count is taken while the first copy exists; that copy uses clones and so does not
    // disturb the count of the original material.
    const s32 before = spark->referenceCount();
    Model shared;
    Model::copyFrom(1, shared, model, false);
    EXPECT_EQ(nodeOf<Transformable_MaterialLib>(shared, "library")->materials[0], spark);
    const s32 withCopy = spark->referenceCount();
    // "spark" stands twice in the library, and each entry holds a reference, so at least two are
    // added.
    EXPECT_GE(withCopy, before + 2);
    shared.unload();
    // Unloading has to give back exactly what the copy took: one reference too many released would
    // endanger the source model, one too few would leak the material.
    EXPECT_EQ(spark->referenceCount(), before);
}

TEST_F(EffectModel, MarkerRecordsWithBadValuesFailTheLoad)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        ModelWrite::Node node;
    };
    ModelWrite::Out longStrip;
    longStrip.le(1);
    // The record claims 0x10000000 points of 12 bytes each and ends there, so the count has to be
    // checked against the data that is left.
    longStrip.le(0x10000000);
    // Each record is placed alone under a plain root, with two valid materials, so that nothing
    // else in the model can cause the refusal.
    const Case cases[] = {
        {"a radius that is not a number", node(0x1004, "ball", floats({nan}))},
        {"a short box", node(0x1007, "box", floats({1, 2}))},
        {"a strip count past the data", node(0x1020, "path", bytes({0x40000000}))},
        {"a point count past the data", node(0x1020, "path", longStrip.b)},
        {"a spline outside its family", node(0x1021, "curve", bytes({1, 0x1001}))},
        {"a library entry past the materials", node(0x1005, "library", bytes({1, 2}))},
    };
    for (const Case& c : cases) {
        ModelWrite::Model m;
        m.materials = {material("smoke"), material("spark")};
        m.root = node(0x1001, "root");
        m.root.children.push_back(c.node);
        Model model;
        load(model, m);
        EXPECT_NE(model.lastError(), "") << c.what;
    }
}

TEST_F(EffectModel, AModelWithEveryNodeKindLoadsCollectsAndCopies)
{
    EmitterSpec s = sparks();
    // The positions stay valid because everything added below comes after the composite's nodes
    // and does not shift them.
    s.fields = {3, 4};
    ModelWrite::Model m = composite(s);
    // The temporary model lives until the loop ends, because the range refers directly to one of
    // its members.
    for (const ModelWrite::Node& n : markers().root.children)
        m.root.children.push_back(n);
    m.root.children.push_back(node(0xA002, "well", floats({3.0f})));
    ModelWrite::Out sprite;
    sprite.le(0);
    sprite.f(1.0f);
    sprite.f(1.0f);
    m.root.children.push_back(node(0x4002, "glow", sprite.b));
    Model model;
    load(model, m);
    ASSERT_EQ(model.lastError(), "");

    // Collecting enters the emitter's renderable and both materials once.
    ObjectTable table;
    model.collectObjects(table);
    EXPECT_EQ(table.spaces.count(), model.nodes.count());
    // The emitter, the sprite and the three library entries all refer to the same two materials,
    // and each is entered once.
    EXPECT_EQ(table.materials.count(), 2);
    EXPECT_GE(ObjectTable::find(table.renderables, static_cast<Renderable*>(&effectOf(model)->emitter())), 0);

    // Each node's copy, by the kinds' rules: what keeps its kind and what
    // turns into a plain transformable (line strips, splines).
    Model copy;
    // Flag 4 gives the copy its own emitter, which is checked after the loop; the materials stay
    // shared.
    Model::copyFrom(1 | 4, copy, model, false);
    ASSERT_EQ(copy.nodes.count(), model.nodes.count());
    const TypeInfo& plain = qdSceneType(SceneType::Transformable);
    // Nodes are compared by position, which works because a copy keeps the number and order of the
    // nodes.
    for (s32 i = 0; i < model.nodes.count(); ++i) {
        const TypeInfo* from = model.nodes[i]->typeInfo();
        const TypeInfo* to = copy.nodes[i]->typeInfo();
        const bool lossy = from == &qdSceneType(SceneType::Transformable_LineStrips3) ||
                           from == &qdSceneType(SceneType::Transformable_Spline3);
        // Type infos are compared by address, as there is one object per scene type. Both lossy
        // kinds must give exactly the plain transformable type.
        EXPECT_EQ(to, lossy ? &plain : from) << from->name;
    }
    EXPECT_NE(&effectOf(copy)->emitter(), &effectOf(model)->emitter());
    EXPECT_TRUE(nodeOf<ForceField_PointQuadraticDecay>(copy, "well"));
    // The second float in the record of "pull" is the decay, so 1.0 here shows that the copy
    // carries over the field's values along with its kind.
    EXPECT_EQ(nodeOf<ForceField_PointExponentialDecay>(copy, "pull")->decay, 1.0f);
}
