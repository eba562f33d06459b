/*
 * Reads, compares, copies and applies the fixed-function shaders of a scene. The solid and
 * textured kinds share one record reader and one routine for lighting, colour and cull state, then
 * clear or set the bound texture. For the textured kind, reading yields only a cache slot number,
 * which resolveTexture later trades for a counted texture pointer; until then apply draws without
 * a texture. Colours are held as bytes, so the animation setters round and clamp before storing.
 */
#include "engine/scene/effects/scene_shader.h"

#include "engine/core/math.h"
#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "os/gpu/gpu_device.h"

#include <cmath>
#include <cstring>

namespace Qd {

void Shader::registerInTable(Fp::ObjectTable& table) { table.addAnimatable(this); }

namespace Fp {

namespace {

// Rounds to the nearest byte and clamps: 0.5 gives floor(128.0) = 128, and 1.2 gives 255.
u8 colourByte(float c)
{
    const float v = qdFloor(c * 255.0f + 0.5f);
    // Written as a negated test so that NaN, which fails the comparison, also becomes 0 and never
    // reaches the cast.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<u8>(v);
}

void unpack(const u8 c[4], float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(c[i]) * (1.0f / 255.0f);
}

bool same(const u8 a[4], const u8 b[4]) { return std::memcmp(a, b, 4) == 0; }

} // namespace

void SimpleShader::read(InputStream& in)
{
    // The chain reads the fields in stream order and stops at the first short one: three 4-byte
    // modes, 16 colour bytes and the power make up the 32 bytes. Fields read before a failure keep
    // their new values, so the object should be dropped after the throw.
    if (!in.tryReadUInt32(shadingMode) || !in.tryReadUInt32(extraMode) || !in.tryReadUInt32(cullMode) ||
        in.read(ambient, 4) != 4 || in.read(diffuse, 4) != 4 || in.read(specular, 4) != 4 ||
        in.read(emissive, 4) != 4 || !in.tryReadUInt32(power))
        throw SceneLoadError("short read of a scene shader");
}

void SimpleShader::setPoint3(s32 handle, const float p[3])
{
    u8* c = handle == 0 ? ambient : handle == 1 ? diffuse : handle == 2 ? specular : emissive;
    for (int i = 0; i < 3; ++i)
        c[i] = colourByte(p[i]);
}

void SimpleShader::setAlpha(float value)
{
    // NaN fails both comparisons and ends up as 0.
    const float v = value > 1.0f ? 1.0f : value > 0.0f ? value : 0.0f;
    const u8 a = colourByte(v);
    ambient[3] = diffuse[3] = specular[3] = emissive[3] = a;
}

void SimpleShader::setFloat(s32, float value) { setAlpha(value); }

bool SimpleShader::equals(const Shader& other) const
{
    const auto* o = dynamic_cast<const SimpleShader*>(&other);
    if (!o || shadingMode != o->shadingMode || extraMode != o->extraMode || cullMode != o->cullMode)
        return false;
    // Only the colours the mode sends to the device count, so two vertex-coloured shaders match
    // whatever colours they store. The alpha bytes are part of each comparison.
    switch (shadingMode) {
    case 0:
        return same(diffuse, o->diffuse);
    case 1:
        return true;
    case 2:
        return same(ambient, o->ambient) && same(diffuse, o->diffuse) && same(emissive, o->emissive);
    case 3:
        return same(ambient, o->ambient) && same(diffuse, o->diffuse) && same(specular, o->specular) &&
               same(emissive, o->emissive) && power == o->power;
    default:
        // A mode above 3 never matches, not even when a shader is compared with itself.
        return false;
    }
}

u32 SimpleShader::vertexNeeds() const
{
    static constexpr u32 kByMode[4] = {0, kNeedsColours, kNeedsNormals, kNeedsNormals};
    // The mode comes unchecked from the stream, so the bound keeps the table index in range.
    return shadingMode < 4 ? kByMode[shadingMode] : 0;
}

void SimpleShader::applyCommon(RenderContext& context)
{
    RenderDevice& device = context.device();
    if (shadingMode > 3) {
        device.setRenderState(GpuRs::Lighting, 0);
        device.setRenderState(GpuRs::ColorVertex, 0);
        device.setRenderState(GpuRs::SpecularEnable, 0);
    } else {
        context.setLightingMode(static_cast<s32>(shadingMode));
    }
    if (shadingMode == 0) {
        // The packed value has alpha in the top byte, then R, G, B, while the array is stored R,
        // G, B, A: {255, 128, 0, 64} becomes 0x40FF8000.
        const u32 argb = static_cast<u32>(diffuse[3]) << 24 | static_cast<u32>(diffuse[0]) << 16 |
                         static_cast<u32>(diffuse[1]) << 8 | diffuse[2];
        device.setRenderState(GpuRs::TextureFactor, argb);
    } else if (shadingMode == 2 || shadingMode == 3) {
        RenderMaterial m;
        unpack(ambient, m.ambient);
        unpack(diffuse, m.diffuse);
        // In mode 2 the specular colour stays as RenderMaterial initialises it; the power is
        // passed on in both modes.
        if (shadingMode == 3)
            unpack(specular, m.specular);
        unpack(emissive, m.emissive);
        m.power = power;
        context.setMaterial(m);
    }
    device.setRenderState(GpuRs::AlphaBlendEnable, 1);
    context.setCullMode(static_cast<s32>(cullMode));
}

void SimpleShader::copyTo(SimpleShader& o) const
{
    o.shadingMode = shadingMode, o.extraMode = extraMode, o.cullMode = cullMode;
    std::memcpy(o.ambient, ambient, 4);
    std::memcpy(o.diffuse, diffuse, 4);
    std::memcpy(o.specular, specular, 4);
    std::memcpy(o.emissive, emissive, 4);
    o.power = power;
}

// ---- Solid.

SolidShader::SolidShader() { m_typeInfo = &qdSceneType(SceneType::SolidShader); }

Shader* SolidShader::clone() const
{
    // The constructor sets the type info, which copyTo does not carry over.
    auto* s = new SolidShader();
    copyTo(*s);
    return s;
}

void SolidShader::apply(RenderContext& context)
{
    applyCommon(context);
    context.setTexture(nullptr);
}

// ---- Textured.

TextureShader::TextureShader(TextureCache* cache) : m_cache(cache ? cache : &qdTextureCache())
{
    m_typeInfo = &qdSceneType(SceneType::TextureShader);
}

TextureShader::~TextureShader()
{
    if (m_resolved && m_texture)
        m_texture->release();
}

void TextureShader::readTexture(InputStream& in, ObjectTable& table)
{
    u8 n = 0;
    // A length byte is at most 255, so any name fits. The buffer is not terminated; the length
    // goes along with it into PureString.
    char name[256];
    if (!in.readByte(n) || in.read(name, n) != n)
        throw SceneLoadError("short read of a scene shader's texture name");
    const String resolved = table.resolveResourceName(PureString(name, n));
    m_slot = m_cache->acquire(resolved);
    u32 skipped = 0;
    if (!in.tryReadUInt32(skipped))
        throw SceneLoadError("short read of a scene shader's texture record");
}

Shader* TextureShader::clone() const
{
    // An unresolved copy keeps only a slot number, which has meaning only in the cache that issued
    // it, so the copy is built on the same cache.
    auto* s = new TextureShader(m_cache);
    copyTo(*s);
    s->m_slot = m_slot;
    s->m_resolved = m_resolved;
    s->m_texture = m_texture;
    // Balances the release in the copy's destructor.
    if (m_resolved && m_texture)
        m_texture->addReference();
    return s;
}

u32 TextureShader::vertexNeeds() const { return SimpleShader::vertexNeeds() | kNeedsTexCoords; }

void TextureShader::createDeviceObjects(RenderDevice& device, bool flag)
{
    if (m_resolved && m_texture)
        m_texture->createDeviceObjects(device, flag);
}

void TextureShader::apply(RenderContext& context)
{
    applyCommon(context);
    // The device looks the texture up by the texture's own slot, which is a different number from
    // m_slot, the position in the cache.
    GpuTexture* t = m_resolved && m_texture ? context.device().deviceTexture(m_texture->slot) : nullptr;
    context.setTexture(t);
}

void TextureShader::setFloat(s32 handle, float value)
{
    if (handle == 0x80)
        setAlpha(value);
}

void TextureShader::resolveTexture()
{
    if (m_resolved)
        return;
    m_cache->lock.lock();
    Texture* t = m_cache->textureAt(m_slot);
    m_cache->lock.unlock();
    // A slot holding another kind of texture gives null here, and the shader then draws
    // untextured.
    m_texture = dynamic_cast<PlaneTexture*>(t);
    if (m_texture)
        m_texture->addReference();
    // Set even when no plane texture was found, so the lookup is not repeated and later calls
    // return at once.
    m_resolved = true;
}

bool TextureShader::equals(const Shader& other) const
{
    const auto* o = dynamic_cast<const TextureShader*>(&other);
    // Resolved shaders compare by texture and unresolved ones by slot; a mixed pair is unequal
    // even if both name the same texture.
    return o && SimpleShader::equals(other) && m_resolved == o->m_resolved &&
           (m_resolved ? m_texture == o->m_texture : m_slot == o->m_slot);
}

// ---- Creators.

namespace {

class SolidShaderCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable*) const override
    {
        auto* s = new SolidShader();
        try {
            s->read(in);
        } catch (...) {
            // Nobody else holds the object yet, so a failed read has to free it here before the
            // error goes on.
            delete s;
            throw;
        }
        // Converted to Shader* before it turns into void*, so the receiver must cast back to
        // exactly Shader*.
        return static_cast<Shader*>(s);
    }
};

class TextureShaderCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        // The table is needed to resolve the texture name, so this is checked before anything is
        // allocated.
        if (!table)
            throw SceneLoadError("a textured scene shader read without a model");
        auto* s = new TextureShader();
        try {
            s->read(in);
            s->readTexture(in, *table);
        } catch (...) {
            // The shader is still unresolved at this point, so its destructor releases no texture.
            delete s;
            throw;
        }
        return static_cast<Shader*>(s);
    }
};

} // namespace

void qdAttachSceneShaderTypes()
{
    // Static, so the creators are built once, on the first call, and outlive it.
    static const SolidShaderCreator solid;
    static const TextureShaderCreator textured;
    qdAttachSceneCreator(SceneType::SolidShader, solid);
    qdAttachSceneCreator(SceneType::TextureShader, textured);
}

} // namespace Fp
} // namespace Qd
