// Scene shaders: a small fixed-function shading description (lighting mode,
// cull setting, four material colours, specular power and, for the textured
// kind, one texture) that sets the fixed-function state of a render context.
// Animation tracks reach them by their object-table index (never by name) and
// drive their colours and alpha.
#pragma once
#include "engine/scene/animatable.h"

namespace Qd {

class InputStream;
class PlaneTexture;
class RenderContext;
class RenderDevice;
class TextureCache;
class TypeCreator;
namespace Fp {
class ObjectTable;
}

class Shader : public Animatable {
public:
    // Vertex components a shader uses.
    static constexpr u32 kNeedsNormals = 1;
    static constexpr u32 kNeedsColours = 2;
    static constexpr u32 kNeedsTexCoords = 4;

    // Never found by kind and name.
    s32 animatableKind() const override { return -1; }
    const char* animatableName() const override { return nullptr; }

    virtual Shader* clone() const = 0;
    virtual u32 vertexNeeds() const = 0;
    virtual void createDeviceObjects(RenderDevice& device, bool flag) = 0;
    virtual void apply(RenderContext& context) = 0;
    // Enters the shader into the table's animatables once.
    virtual void registerInTable(Fp::ObjectTable& table);
    // Once the texture cache has loaded its pending entries.
    virtual void resolveTexture() {}
    // Against another shader of the same kind.
    virtual bool equals(const Shader& other) const = 0;

    const struct TypeInfo* typeInfo() const { return m_typeInfo; }

protected:
    const struct TypeInfo* m_typeInfo = nullptr;
};

namespace Fp {

class SimpleShader : public Shader {
public:
    // 0 constant colour, 1 vertex colour, 2 lit, 3 lit with specular.
    u32 shadingMode = 0;
    u32 extraMode = 0;
    // 0 none, 1 and 2 the two windings.
    u32 cullMode = 0;
    // R, G, B, A bytes.
    u8 ambient[4] = {0, 0, 0, 0};
    u8 diffuse[4] = {0, 0, 0, 0};
    u8 specular[4] = {0, 0, 0, 0};
    u8 emissive[4] = {0, 0, 0, 0};
    float power = 0.0f;

    // The 32-byte part every concrete shader record starts with; a short
    // read is a load error.
    void read(InputStream& in);
    // Index 0 ambient, 1 diffuse, 2 specular, any other emissive: the RGB
    // bytes from the components (rounded, clamped), alpha kept.
    void setPoint3(s32 handle, const float p[3]) override;
    // The alpha byte of all four colours, whatever the index.
    void setFloat(s32 handle, float value) override;
    bool hasProperty(AnimatableSetter setter, s32) const override
    {
        return setter == AnimatableSetter::Point3 || setter == AnimatableSetter::Float;
    }
    // Modes, then the colours the mode uses (and the power for mode 3).
    bool equals(const Shader& other) const override;
    // A mode above 3 uses no component.
    u32 vertexNeeds() const override;

protected:
    // The common state: lighting mode, colour or material, alpha blending on,
    // the cull setting. A mode above 3 turns the three lighting states off
    // and sets no colour.
    void applyCommon(RenderContext& context);
    void copyTo(SimpleShader& other) const;
    void setAlpha(float value);
};

class SolidShader final : public SimpleShader {
public:
    SolidShader();
    Shader* clone() const override;
    void createDeviceObjects(RenderDevice&, bool) override {}
    // The common state, then texture stage 0 cleared.
    void apply(RenderContext& context) override;
};

class TextureShader final : public SimpleShader {
public:
    // Textures come from this cache (the program's by default).
    explicit TextureShader(TextureCache* cache = nullptr);
    // Drops the texture reference of a resolved shader; an unresolved one
    // holds only a cache slot number and releases nothing.
    ~TextureShader() override;
    TextureShader(const TextureShader&) = delete;
    TextureShader& operator=(const TextureShader&) = delete;

    // The name (length byte, bytes) resolved against the model's directory
    // and acquired from the cache; then 4 skipped bytes.
    void readTexture(InputStream& in, ObjectTable& table);
    // The copy holds another reference to the resolved texture (or the same
    // slot number while unresolved).
    Shader* clone() const override;
    u32 vertexNeeds() const override;
    void createDeviceObjects(RenderDevice& device, bool flag) override;
    // The common state, then the texture on stage 0 (cleared without one).
    void apply(RenderContext& context) override;
    // Index 128 only.
    void setFloat(s32 handle, float value) override;
    bool hasProperty(AnimatableSetter setter, s32 handle) const override
    {
        return setter == AnimatableSetter::Point3 || (setter == AnimatableSetter::Float && handle == 0x80);
    }
    void resolveTexture() override;
    bool equals(const Shader& other) const override;

    s32 textureSlot() const { return m_slot; }
    PlaneTexture* texture() const { return m_texture; }
    bool resolved() const { return m_resolved; }

private:
    TextureCache* m_cache;
    s32 m_slot = -1;
    PlaneTexture* m_texture = nullptr;
    bool m_resolved = false;
};

// Attaches the two concrete kinds' creators.
void qdAttachSceneShaderTypes();

} // namespace Fp
} // namespace Qd
