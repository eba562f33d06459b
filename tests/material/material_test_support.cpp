/*
 * Turns material descriptions into the bytes the reader takes and supplies the model and device
 * around them. Programs, states and texts are added to a Model first, each call returning the
 * position that a pass or material then names, and load serialises, reads and binds in one go.
 * Type registration runs once, before the first table is filled.
 */
#include "material_test_support.h"

#include "engine/io/input_stream.h"
#include "engine/scene/scene_types.h"

namespace MaterialTest {

// The flag is static, so repeated calls do nothing. The tree is built after both registrations, so
// that it covers their types.
void ensureTypes()
{
    static bool built = false;
    if (!built) {
        qdRegisterEffectMaterialType();
        qdRegisterSceneTypes();
        TypeInfo::buildTree();
        built = true;
    }
}

// The byte order is mixed and must match the reader: name length, priority, default technique and
// parameter records are little-endian, while samplers, techniques, passes and the source blob are
// big-endian.
std::vector<u8> serialise(const MaterialSpec& s)
{
    Bytes o;
    o.le(u32(s.name.size()));
    o.data.insert(o.data.end(), s.name.begin(), s.name.end());
    o.le(u32(s.sortPriority)).b(s.flagByte).b(s.targetKind).zeros(3).zeros(16);
    o.be(u32(s.samplers.size()));
    for (const SamplerSpec& l : s.samplers) {
        o.shortString(l.name).be(u32(l.pairs.size()));
        for (auto [id, v] : l.pairs)
            o.be(id).be(v);
    }
    o.be(u32(s.techniques.size()));
    for (const TechniqueSpec& t : s.techniques) {
        if (!t.named) {
            // This byte stands where a name length would be and ends the record. A real name must
            // therefore be shorter than 255 characters.
            o.b(255);
            continue;
        }
        o.shortString(t.name);
        // Writes exactly 15 variants: missing ones become 0 and surplus ones are dropped.
        for (int v = 0; v < 15; ++v)
            o.b(size_t(v) < t.variants.size() ? t.variants[size_t(v)] : 0);
        o.b(0).be(t.flags).be(u32(t.passes.size()));
        for (const PassSpec& p : t.passes)
            o.shortString(p.name).be(p.vertexProgram).be(p.pixelProgram).be(p.stateBlob);
    }
    o.le(u32(s.defaultTechnique)).le(u32(s.parameters.size()));
    for (const ParamSpec& p : s.parameters) {
        // The top bit says whether a value follows, so type 1 with a value is written as
        // 0x80000001.
        o.shortString(p.name).le(p.type | (p.hasValue ? 0x80000000u : 0u));
        // Words are written even without a value, which is how a type-12 record keeps its
        // parameter index.
        if (p.type == 8 && p.hasValue)
            o.shortString(p.text);
        else
            for (u32 w : p.words)
                o.le(w);
    }
    o.be(u32(s.sourceBlob));
    return o.data;
}

ShaderConstantInfo constant(const char* name, u32 type, u32 reg, u32 count)
{
    ShaderConstantInfo c;
    c.name.assign(name, s32(std::strlen(name)));
    c.type = type;
    c.parameterClass = type >= 10 ? 4 : 1;
    c.registerIndex = reg;
    c.registerCount = count;
    c.rows = 1;
    c.columns = 4;
    return c;
}

Model::Model()
{
    ensureTypes();
    programs = new ShaderProgramComponent();
    blobs = new Fp::RawCollection();
    table.addComponent(programs);
    table.addComponent(blobs);
}

s32 Model::addProgram(const std::vector<u8>& code, const std::vector<ShaderConstantInfo>& constants)
{
    programs->collection.programs.push_back({code, constants});
    return s32(programs->collection.programs.size() - 1);
}

// Packs each pair as two little-endian words, so {5, 1} becomes 05 00 00 00 01 00 00 00. An empty
// list still takes a position, with a blob of size 0.
s32 Model::addStates(const std::vector<std::pair<u32, u32>>& pairs)
{
    std::vector<u8> bytes;
    for (auto [id, v] : pairs) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(u8(id >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(u8(v >> (8 * i)));
    }
    blobs->blobs.append(Fp::RawBlob{});
    Fp::RawBlob& b = blobs->blobs[blobs->blobs.count() - 1];
    b.size = s32(bytes.size());
    // The extra byte is not counted in size.
    b.data = new u8[bytes.size() + 1];
    // An empty vector may hand out a null pointer, which memcpy must not be given.
    if (!bytes.empty())
        std::memcpy(b.data, bytes.data(), bytes.size());
    return blobs->blobs.count() - 1;
}

// Texts and states share one collection, so their positions count on together.
s32 Model::addText(const std::string& text)
{
    blobs->blobs.append(Fp::RawBlob{});
    Fp::RawBlob& b = blobs->blobs[blobs->blobs.count() - 1];
    b.size = s32(text.size());
    b.data = new u8[text.size() + 1];
    std::memcpy(b.data, text.data(), text.size());
    return blobs->blobs.count() - 1;
}

EffectMaterial* Model::load(const MaterialSpec& spec)
{
    const std::vector<u8> bytes = serialise(spec);
    MemoryInputStream in(bytes.data(), s32(bytes.size()));
    auto* m = new EffectMaterial(in, table); // one reference, the caller's
    try {
        m->bindToModel(table);
    } catch (...) {
        // Gives up the only reference before passing the error on; a throw from the constructor
        // above needs no such step.
        m->release();
        throw;
    }
    return m;
}

// The context is declared after the device, so it is destroyed first.
Device::Device()
{
    device = std::make_unique<RenderDevice>(system, display, RenderDeviceSettings{});
    context = std::make_unique<RenderContext>(*device);
}

std::vector<float> reg(GpuRecordingDevice& d, bool vertex, u32 r)
{
    const float* p = d.shaderConstant(vertex, r);
    // A missing register gives an empty vector, so a comparison fails instead of reading through
    // null.
    return p ? std::vector<float>(p, p + 4) : std::vector<float>{};
}

} // namespace MaterialTest
