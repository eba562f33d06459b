/*
 * Writes two small models to memory, loads them through the engine's own stream loader and offers
 * them as a draw source. While a load runs, a creator that builds logging materials takes the
 * effect material's place, so each quad carries a material whose apply() records instead of
 * drawing. These records go into one log shared by the whole process, which the tests clear before
 * the pass they check. The scene types are registered once, before the first load, and a source's
 * device has to outlive the source.
 */
#include "render_fixture.h"

#include <cstring>

#include "engine/core/clock.h"
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/material.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/transformable.h"
#include "engine/scene/type_info.h"
#include "tools/modelwrite/model_bytes.h"

namespace RenderTest {

// The log is a function-local static, so it is built on first use and keeps its entries from one
// test to the next until somebody clears it.
std::vector<Draw>& draws()
{
    static std::vector<Draw> log;
    return log;
}

std::vector<std::string> drawnNames()
{
    std::vector<std::string> out;
    for (const Draw& d : draws())
        out.push_back(d.material);
    return out;
}

namespace {

class LoggedMaterial : public Material, public DrawMaterial {
public:
    LoggedMaterial() { m_typeInfo = &qdSceneType(SceneType::EffectMaterial); }
    std::string name;

    s32 sortClass() const override { return 0; }
    u32 sortState() override { return 0; }
    // False even for equal names, so a caller that asks can't take two logged materials for the
    // same one.
    bool sameParameters(const DrawMaterial&) const override { return false; }
    bool alphaValue(float&) const override { return false; }
    // One pass per draw means one log entry per draw, which lets the tests compare log sizes with
    // node counts.
    s32 passCount(RenderContext&, u32) override { return 1; }
    void* beginPass(RenderContext&, u32) override { return this; }
    // Copies camera, world matrix and name at the moment of the draw, because the context moves on
    // to other passes. The target is kept as a plain pointer, for comparison.
    void apply(RenderContext& context, void*, const Fp::RenderTransforms& t, u32 flags) override
    {
        Draw d;
        d.material = name;
        d.mirrored = (flags & EffectMaterial::kMirrored) != 0;
        d.target = context.device().currentTarget();
        d.cameraWorld = context.cameraWorld();
        d.world = t.world;
        draws().push_back(d);
    }
    void endPasses(RenderContext&, u32) override {}
    void jointRegisters(const void*, s32 out[3]) const override { out[0] = out[1] = out[2] = -1; }
    void bindToModel(Fp::ObjectTable&) override {}
    Material* cloneMaterial() const override
    {
        auto* m = new LoggedMaterial();
        m->name = name;
        return m;
    }
    const char* materialName(s32& length) const override
    {
        length = static_cast<s32>(name.size());
        return name.data();
    }
};

class LoggedCreator : public TypeCreator {
public:
    // Reads what material() writes: a 32-bit length, then that many characters with no terminator.
    // A length above 64 is refused before anything is allocated.
    void* create(const TypeInfo&, InputStream& in, Fp::ObjectTable*) const override
    {
        u32 n = 0;
        if (!in.tryReadUInt32(n) || n > 64)
            throw SceneLoadError("logged material name");
        auto* m = new LoggedMaterial();
        m->name.resize(n);
        if (in.read(m->name.data(), static_cast<s32>(n)) != static_cast<s32>(n)) {
            // Nothing owns the object yet, so it has to be freed before the throw.
            delete m;
            throw SceneLoadError("short logged material");
        }
        // The result travels as void*, which forgets the type, so the pointer is first turned into
        // that of the Material base.
        return static_cast<Material*>(m);
    }
};

const LoggedCreator& creator()
{
    static const LoggedCreator c;
    return c;
}

void ensureTypes()
{
    static bool built = false;
    // The flag is set last: if a registration throws, the next call runs the whole sequence again.
    if (!built) {
        qdRegisterEffectMaterialType();
        qdClockStart();
        qdAttachModelTypes();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        built = true;
    }
}

ModelWrite::Material material(const std::string& name)
{
    ModelWrite::Out o;
    // For "rail_LOW" this is the count 8, followed by its 8 characters.
    o.le(static_cast<u32>(name.size()));
    o.b.insert(o.b.end(), name.begin(), name.end());
    return {0x5048, o.b};
}

// A unit quad in the x-y plane around the node's origin.
ModelWrite::Mesh quadMesh(u32 materialIndex)
{
    ModelWrite::Surface s = ModelWrite::quadSurface(materialIndex);
    ModelWrite::Mesh mesh;
    mesh.sphere[3] = 1.5f;
    mesh.surfaces.push_back(s);
    return mesh;
}

ModelWrite::Node meshNode(const std::string& name, u32 mesh, float x, float y, float z)
{
    ModelWrite::Node n;
    n.typeId = 0x1002;
    n.name = name;
    n.meshIndex = mesh;
    n.matrix[12] = x;
    n.matrix[13] = y;
    n.matrix[14] = z;
    return n;
}

void load(Fp::Model& model, const ModelWrite::Model& description, const char* path)
{
    ensureTypes();
    // Lives until load() returns or throws, so LoggedCreator is attached for the whole of
    // loadFromStream().
    LoggedMaterials logged;
    // Declared before the stream that is given its address, and so destroyed after it.
    const std::vector<ModelWrite::u8> bytes = ModelWrite::write(description);
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    model.loadFromStream(PureString(path, static_cast<s32>(std::strlen(path))), in, nullptr);
}

} // namespace

LoggedMaterials::LoggedMaterials()
{
    ensureTypes();
    qdAttachSceneCreator(SceneType::EffectMaterial, creator());
}

// Attaches the effect material's own creator, not whichever one was attached before.
LoggedMaterials::~LoggedMaterials() { qdAttachSceneCreator(SceneType::EffectMaterial, qdEffectMaterialCreator()); }

void loadTable(Fp::Model& model)
{
    ModelWrite::Model m;
    const char* names[4] = {"floor", "post", "rail_LOW", "rail_HIGH"};
    const float heights[4] = {0.0f, 1.0f, 0.5f, 0.5f};
    m.root.name = "root";
    // Node i uses mesh i, which uses material i of the same name, so a name in the log identifies
    // the node.
    for (u32 i = 0; i < 4; ++i) {
        m.materials.push_back(material(names[i]));
        m.meshes.push_back(quadMesh(i));
        m.root.children.push_back(meshNode(names[i], i, 0.0f, heights[i], -5.0f));
    }
    load(model, m, "models/table.qdm");
}

void loadScore(Fp::Model& model)
{
    ModelWrite::Model m;
    m.root.name = "root";
    for (u32 i = 0; i < 12; ++i) {
        m.materials.push_back(material("g" + std::to_string(i)));
        m.meshes.push_back(quadMesh(i));
        m.root.children.push_back(meshNode("Text" + std::to_string(i), i, 0.0f, 0.0f, 0.0f));
    }
    load(model, m, "models/score.qdm");
}

FixtureSource::FixtureSource(RenderDevice& d) : device(d)
{
    loadTable(table);
    loadScore(score);
    table.createDeviceObjects(device, false);
    score.createDeviceObjects(device, false);
    // Above the playfield at (0, 2, 0), looking along -z.
    view.matrix.m[3][1] = 2.0f;
    view.fov = 1.0f;
    view.zNear = 0.1f;
    view.zFar = 100.0f;
    Matrix_float at;
    // Each camera has its own mark in the log: x = 0.5 for this one, y = 2 for the table view, z =
    // 5 for the trophy.
    at.m[3][0] = 0.5f;
    pipCam.setLocalMatrix(at);
    pipCam.setProjection(1.0f, 1.5f, 0.1f, 100.0f);
    trophyAt.m[3][2] = 5.0f;
    trophyCam.setProjection(1.0f, 1.0f, 0.1f, 100.0f);
}

FixtureSource::~FixtureSource()
{
    table.releaseDeviceObjects(device);
    score.releaseDeviceObjects(device);
}

s32 FixtureSource::detailNodeCount(s32 level) const
{
    return level == LowDetail || level == HighDetail ? 1 : 0;
}

Fp::Space* FixtureSource::detailNode(s32 level, s32)
{
    // Any level but LowDetail gives the high rail; detailNodeCount() is what limits the levels,
    // and the index is ignored as each has one node.
    const char* name = level == LowDetail ? "rail_LOW" : "rail_HIGH";
    return table.findNode(PureString(name, static_cast<s32>(std::strlen(name))));
}

Fp::Transformable* FixtureSource::scoreGlyph(s32 i, float& width)
{
    // On this path width is left as the caller had it.
    if (!withGlyphs || i < 0 || i > 11)
        return nullptr;
    width = glyphWidth(i);
    const std::string name = "Text" + std::to_string(i);
    return dynamic_cast<Fp::Transformable*>(score.findNode(PureString(name.data(), static_cast<s32>(name.size()))));
}

std::unique_ptr<RenderTarget> target(RenderDevice& device)
{
    RenderTargetDesc d;
    d.width = 64;
    d.height = 32;
    d.colourFormat = kPixelFormatB8G8R8A8;
    d.depthFormat = kPixelFormatDepth24X8;
    return qdCreateRenderTarget(device, d);
}

} // namespace RenderTest
