/*
 * Checks solid and textured shaders from their records to the state they set on the device.
 * Animation setters write floats into colour bytes, equals compares the fields that the shading
 * mode uses, and apply is observed through the recording device's log. Textures come from a shared
 * cache in two stages: reading a record finds the slot, and resolveTexture takes the reference
 * that the shader gives back when it is destroyed. Reference counts are therefore compared with a
 * baseline taken before a shader exists.
 */
#include "engine/core/display.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/effects/scene_shader.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "os/gpu/gpu_recording.h"
#include "os/window/headless_window.h"
#include "tools/modelwrite/model_bytes.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace Qd;
using namespace Qd::Fp;

namespace {

void colour(u8 c[4], u8 r, u8 g, u8 b, u8 a)
{
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
}

// The order is shading mode, extra mode, cull mode, then ambient, diffuse, specular and emissive,
// then power. Colours are written high byte first, so 0x55667788 gives a diffuse red of 0x55,
// while the modes are little-endian.
std::vector<ModelWrite::u8> simplePart(u32 mode)
{
    ModelWrite::Out o;
    o.le(mode);
    o.le(7);
    o.le(1);
    for (u32 c : {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u})
        o.be(c);
    o.f(12.5f);
    return o.b;
}

// The type id goes before the body because qdReadTyped uses it to choose the class. The caller
// owns the returned shader, and the table supplies the base name for its texture.
Shader* readShader(const std::vector<ModelWrite::u8>& body, u32 typeId, ObjectTable& table)
{
    ModelWrite::Out o;
    o.le(typeId);
    o.bytes(body);
    MemoryInputStream in(o.b.data(), static_cast<s32>(o.b.size()));
    return static_cast<Shader*>(qdReadTyped(qdSceneType(SceneType::Shader), in, &table));
}

} // namespace

// Values are scaled by 255, rounded and clamped: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and
// so 64. Channel 9 sets the alpha of all four colours, while the point channels leave alpha as it
// was.
TEST(SceneShader, AnimationSettersRoundAndClampIntoTheColourBytes)
{
    SolidShader s;
    colour(s.emissive, 1, 2, 3, 40);
    for (auto [value, alpha] : {std::pair{0.5f, 128}, std::pair{1.5f, 255}, std::pair{-0.2f, 0}}) {
        s.setFloat(9, value);
        for (const u8* c : {s.ambient, s.diffuse, s.specular, s.emissive})
            EXPECT_EQ(c[3], alpha) << value;
    }
    s.emissive[3] = 40;
    const float p[3] = {1.0f, 0.5f, 0.0f};
    s.setPoint3(7, p);
    EXPECT_EQ(s.emissive[0], 255);
    EXPECT_EQ(s.emissive[1], 128);
    EXPECT_EQ(s.emissive[2], 0);
    EXPECT_EQ(s.emissive[3], 40) << "alpha kept";
    const float wide[3] = {2.0f, -1.0f, 0.25f};
    s.setPoint3(1, wide);
    EXPECT_EQ(s.diffuse[0], 255);
    EXPECT_EQ(s.diffuse[1], 0);
    EXPECT_EQ(s.diffuse[2], 64);

    TextureShader t;
    t.setFloat(3, 0.5f);
    EXPECT_EQ(t.diffuse[3], 0) << "only index 128 reaches a textured shader's alpha";
    t.setFloat(128, 0.5f);
    EXPECT_EQ(t.diffuse[3], 128);
}

// Two default shaders differ in one field per case, and the mode decides whether that counts. Mode
// 2 skips specular and power, which mode 3 compares.
TEST(SceneShader, EqualityComparesWhatTheModeUses)
{
    struct Case {
        const char* what;
        u32 mode;
        int field; // 0 ambient, 1 diffuse, 2 specular, 3 emissive, 4 power
        bool equal;
    };
    const Case cases[] = {
        {"vertex colour ignores colours", 1, 1, true},
        {"constant colour ignores ambient", 0, 0, true},
        {"constant colour compares diffuse", 0, 1, false},
        {"lit ignores specular", 2, 2, true},
        {"lit ignores power", 2, 4, true},
        {"lit compares emissive", 2, 3, false},
        {"specular compares power", 3, 4, false},
        {"specular compares specular", 3, 2, false},
    };
    for (const Case& c : cases) {
        SolidShader a, b;
        a.shadingMode = b.shadingMode = c.mode;
        u8* fields[4] = {b.ambient, b.diffuse, b.specular, b.emissive};
        if (c.field < 4)
            fields[c.field][1] = 9;
        else
            b.power = 3.0f;
        EXPECT_EQ(a.equals(b), c.equal) << c.what;
    }
    SolidShader a, b;
    b.extraMode = 1;
    EXPECT_FALSE(a.equals(b)) << "the extra mode is compared";
    a.shadingMode = b.shadingMode = 3;
    // Mode 3 is used because it compares power, and a NaN is not equal even to itself. The extra
    // mode is set back to match, so the NaN is the only difference left.
    a.power = b.power = std::numeric_limits<float>::quiet_NaN();
    b.extraMode = 0;
    EXPECT_FALSE(a.equals(b)) << "a NaN power is never equal";

    SolidShader solid;
    TextureShader textured;
    solid.shadingMode = 0, textured.shadingMode = 1;
    EXPECT_EQ(solid.vertexNeeds(), 0u);
    EXPECT_EQ(textured.vertexNeeds(), 6u);
    textured.shadingMode = 2;
    EXPECT_EQ(textured.vertexNeeds(), 5u);
}

TEST(SceneShader, ApplySetsTheFixedFunctionStateOnTheDevice)
{
    // Each object is built on those before it, so the order of these declarations matters, also
    // for destruction, which runs in reverse.
    GpuRecordingSystem system;
    Display display{std::make_unique<OsHeadlessWindow>(16, 16)};
    RenderDevice device{system, display, RenderDeviceSettings{}};
    RenderContext context{device};
    GpuRecordingDevice& rec = *system.lastDevice();

    SolidShader lit;
    lit.shadingMode = 2;
    colour(lit.diffuse, 255, 0, 0, 255);
    colour(lit.specular, 255, 255, 255, 255);
    lit.power = 8.0f;
    lit.cullMode = 0;
    // Forgets the cached device state, so apply has to send its states again. Otherwise a state
    // that already had the right value could be missing from the log and the counts would fail.
    device.invalidateStateCaches();
    rec.clearLog();
    lit.apply(context);
    EXPECT_EQ(rec.count("setRenderState 137 1"), 1u) << "lighting on";
    EXPECT_EQ(rec.count("setRenderState 27 1"), 1u) << "alpha blending on";
    EXPECT_EQ(rec.count("setMaterial"), 1u);
    EXPECT_EQ(rec.material().diffuse.r, 1.0f);
    EXPECT_EQ(rec.material().specular.r, 0.0f) << "mode 2 draws without specular";
    EXPECT_EQ(rec.material().specular.a, 0.0f);
    EXPECT_EQ(rec.count("setTexture 0 0"), 1u);

    SolidShader flat;
    flat.shadingMode = 0;
    // The constant colour carries alpha in its top byte, so the bytes 12 34 56 78 in r, g, b, a
    // order become 0x78123456.
    colour(flat.diffuse, 0x12, 0x34, 0x56, 0x78);
    rec.clearLog();
    flat.apply(context);
    EXPECT_EQ(rec.count("setMaterial"), 0u);
    EXPECT_EQ(rec.count("setRenderState 60 " + std::to_string(0x78123456u)), 1u) << "the constant colour";

    SolidShader odd;
    odd.shadingMode = 9;
    device.invalidateStateCaches();
    rec.clearLog();
    odd.apply(context);
    EXPECT_EQ(rec.count("setRenderState 137 0"), 1u) << "all lighting states off for an unknown mode";
    EXPECT_EQ(rec.count("setMaterial"), 0u);
}

TEST(SceneShader, RecordsReadAndTexturesResolveAndReleaseOnlyWhatTheyHold)
{
    ObjectTable table;
    // The model's name supplies the folder for texture names, so spark.tex in a record is looked
    // up as models/spark.tex.
    table.setBaseNameFromModelName(PureString("models/glow.qdm", 15));
    std::unique_ptr<Shader> solid(readShader(simplePart(2), 0x6002, table));
    auto* s = dynamic_cast<SolidShader*>(solid.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->extraMode, 7u);
    EXPECT_EQ(s->cullMode, 1u);
    EXPECT_EQ(s->diffuse[0], 0x55);
    EXPECT_EQ(s->emissive[3], 0x00);
    EXPECT_EQ(s->power, 12.5f);
    std::unique_ptr<Shader> copy(s->clone());
    EXPECT_TRUE(copy->equals(*s));
    // Registering twice must leave a single entry in the table.
    s->registerInTable(table);
    s->registerInTable(table);
    EXPECT_EQ(table.animatables.count(), 1);

    // A texture already in the cache under the resolved name.
    auto* texture = new PlaneTexture();
    TextureCache& cache = qdTextureCache();
    const s32 slot = cache.insert(texture);
    cache.rename(slot, PureString("models/spark.tex", 16));
    texture->release(); // the cache holds it
    // The baseline for the checks below, taken after the test has given up its own reference.
    const s32 held = texture->referenceCount();

    auto body = simplePart(1);
    // The length of the name, 9 characters, comes before its text.
    body.push_back(9);
    for (char c : std::string("spark.tex"))
        body.push_back(static_cast<ModelWrite::u8>(c));
    body.insert(body.end(), {0, 0, 0, 0});
    {
        // Reading finds the slot but takes no reference. If the destructor released one anyway,
        // the count would drop below the baseline and the cache could lose its texture.
        std::unique_ptr<Shader> unresolved(readShader(body, 0x6003, table));
        auto* t = dynamic_cast<TextureShader*>(unresolved.get());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->textureSlot(), slot);
        EXPECT_FALSE(t->resolved());
    }
    EXPECT_EQ(texture->referenceCount(), held) << "an unresolved shader releases nothing";
    {
        std::unique_ptr<Shader> shader(readShader(body, 0x6003, table));
        shader->resolveTexture();
        auto* t = static_cast<TextureShader*>(shader.get());
        EXPECT_EQ(t->texture(), texture);
        EXPECT_EQ(texture->referenceCount(), held + 1);
        // A clone of a resolved shader takes a reference of its own, so the two can be destroyed
        // in either order and the count returns to the baseline.
        std::unique_ptr<Shader> twin(shader->clone());
        EXPECT_EQ(texture->referenceCount(), held + 2);
        EXPECT_TRUE(twin->equals(*shader));
    }
    EXPECT_EQ(texture->referenceCount(), held);
    // The cache is shared beyond this test, so the entry is taken out again once no shader here
    // uses it.
    cache.remove(slot);

    // Short records and the abstract kinds are refused.
    const std::vector<std::pair<std::vector<ModelWrite::u8>, u32>> bad = {
        {std::vector<ModelWrite::u8>(20, 0), 0x6002},
        {simplePart(0), 0x6003},
        {simplePart(0), 0x6001},
    };
    // The first record ends too early, the second lacks the texture name that type 0x6003 reads,
    // and the third names an abstract kind. The delete frees the shader if a read does not throw.
    for (const auto& [bytes, id] : bad)
        EXPECT_THROW(delete readShader(bytes, id, table), SceneLoadError) << id;
}
