/*
 * Gives the model tests small hand-built models and a material whose calls can be read back as
 * text. The builders make records and nodes for the model writer, and load() passes the written
 * bytes to the model's stream reader. While a TestMaterials object lives, the creator here parses
 * the bodies that material() writes, so the two must keep the same field order. Type registration
 * has to come before that creator is attached.
 */
#include "model_test_support.h"

#include "engine/scene/effects/effect_element.h"

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/material/effect_material.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/type_info.h"

namespace ModelTest {

std::vector<std::string>& materialLog()
{
    static std::vector<std::string> log;
    return log;
}

TestMaterial::TestMaterial() { m_typeInfo = &qdSceneType(SceneType::EffectMaterial); }

void TestMaterial::bindToModel(Fp::ObjectTable& table)
{
    materialLog().push_back("bind " + name + " " + std::to_string(table.components.count()));
}

Material* TestMaterial::cloneMaterial() const
{
    // The copy's name gains an apostrophe, so A becomes A' and the log tells the two apart. The
    // opaque, listDepth and jointRegs fields are not copied and keep their defaults.
    auto* m = new TestMaterial();
    m->name = name + "'";
    m->cls = cls;
    m->state = state;
    m->passes = passes;
    m->hasAlpha = hasAlpha;
    m->alpha = alpha;
    const_cast<TestMaterial*>(this)->clones++;
    return m;
}

namespace {

class TestMaterialCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, Fp::ObjectTable*) const override
    {
        auto* m = new TestMaterial();
        u32 n = 0, cls = 0, hasAlpha = 0;
        float alpha = 1;
        // The length is checked before the resize, so a damaged count cannot ask for a huge
        // string.
        if (!in.tryReadUInt32(n) || n > 64) {
            delete m;
            throw SceneLoadError("test material name");
        }
        m->name.resize(n);
        if (in.read(m->name.data(), static_cast<s32>(n)) != static_cast<s32>(n) || !in.tryReadUInt32(cls) ||
            !in.tryReadUInt32(m->state) || !in.tryReadUInt32(m->passes) || !in.tryReadUInt32(alpha) ||
            !in.tryReadUInt32(hasAlpha)) {
            delete m;
            throw SceneLoadError("short test material");
        }
        m->cls = static_cast<s32>(cls);
        m->alpha = alpha;
        m->hasAlpha = hasAlpha != 0;
        // TestMaterial has two bases, so the pointer is converted to Material* before void* drops
        // the type.
        return static_cast<Material*>(m);
    }
};

const TestMaterialCreator& testCreator()
{
    static const TestMaterialCreator creator;
    return creator;
}

} // namespace

TestMaterials::TestMaterials()
{
    // Registration runs first; the ensureTypes() call inside load() then finds it done and leaves
    // the test creator attached.
    ensureTypes();
    qdAttachSceneCreator(SceneType::EffectMaterial, testCreator());
}

// The real creator comes back whatever was attached before, so the end of an inner object also
// ends the effect of an outer one.
TestMaterials::~TestMaterials() { qdAttachSceneCreator(SceneType::EffectMaterial, qdEffectMaterialCreator()); }

void ensureTypes()
{
    static bool built = false;
    if (!built) {
        qdRegisterEffectMaterialType();
        qdClockStart();
        qdAttachModelTypes();
        Fp::qdAttachEffectTypes(); // the demo ball model's sparks
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        built = true;
    }
}

ModelWrite::Material material(const std::string& name, s32 cls, u32 state, u32 passes, bool hasAlpha, float alpha)
{
    ModelWrite::Out o;
    o.le(static_cast<u32>(name.size()));
    o.b.insert(o.b.end(), name.begin(), name.end());
    o.le(static_cast<u32>(cls));
    o.le(state);
    o.le(passes);
    o.f(alpha);
    o.le(hasAlpha ? 1 : 0);
    return {0x5048, o.b};
}

ModelWrite::Surface quad(u32 materialIndex, u32 sourceFormat)
{
    ModelWrite::Surface s = ModelWrite::quadSurface(materialIndex);
    s.sourceFormat = sourceFormat;
    return s;
}

ModelWrite::Node meshNode(const std::string& name, u32 meshIndex, float x, float y, float z)
{
    ModelWrite::Node n;
    n.typeId = 0x1002;
    n.name = name;
    n.meshIndex = meshIndex;
    n.matrix[12] = x;
    n.matrix[13] = y;
    n.matrix[14] = z;
    return n;
}

ModelWrite::Node transformable(const std::string& name)
{
    ModelWrite::Node n;
    n.name = name;
    return n;
}

void load(Fp::Model& model, const std::vector<ModelWrite::u8>& bytes, const char* path)
{
    ensureTypes();
    MemoryInputStream in(bytes.data(), static_cast<s32>(bytes.size()));
    // A failed load is recorded but does not stop the caller, so a test that needs the model
    // checks lastError() itself.
    EXPECT_TRUE(model.loadFromStream(PureString(path, static_cast<s32>(std::strlen(path))), in, nullptr));
}

} // namespace ModelTest
