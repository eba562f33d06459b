// A lit, textured effect material on a hand-built quad mesh, drawn through a
// render context: the material's record is serialised as a model stores it,
// bound to a model table holding its effect source, compiled for the device
// at run time, and drawn pass by pass. Shared by the GL image test and the
// draw benchmark.
#pragma once
#include "engine/io/input_stream.h"
#include "engine/material/effect_material.h"
#include "engine/material/shader_program_component.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/render/pixel_format.h"
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/model_component.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace LitScene {

using namespace Qd;

// The uniform names matter: they are what ties these registers to the parameters written by
// record() and to the object matrices. Vectors stand on the left of mul(), so matrices are
// row-vector ones with the translation in the last row. Output alpha is fixed at 1.0, so the
// fourth component of the two colours has no effect.
inline const char* effectSource()
{
    return "float4x4 WorldViewProjection;\n"
           "float4x4 World;\n"
           "float3 lightDirection;\n"
           "float4 diffuseColor;\n"
           "float4 ambientColor;\n"
           "sampler2D diffuseSampler;\n"
           "struct VsOut { float4 position : POSITION; float2 uv : TEXCOORD0; float light : TEXCOORD1; };\n"
           "VsOut mainVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)\n"
           "{\n"
           "    VsOut o;\n"
           "    o.position = mul(float4(position, 1.0), WorldViewProjection);\n"
           "    float3 n = normalize(mul(normal, (float3x3)World));\n"
           "    o.light = saturate(dot(n, -lightDirection));\n"
           "    o.uv = uv;\n"
           "    return o;\n"
           "}\n"
           "float4 mainPS(VsOut i) : COLOR\n"
           "{\n"
           "    float4 t = tex2D(diffuseSampler, i.uv);\n"
           "    return float4(t.rgb * (ambientColor.rgb + diffuseColor.rgb * i.light), 1.0);\n"
           "}\n"
           "technique T0\n"
           "{\n"
           "    pass P0\n"
           "    {\n"
           "        VertexShader = compile vs_2_0 mainVS();\n"
           "        PixelShader = compile ps_2_0 mainPS();\n"
           "    }\n"
           "}\n";
}

// Least significant byte first: 0x01020304 is appended as 04 03 02 01. The record mixes both byte
// orders, so each field must keep the helper it uses now.
inline void le(std::vector<u8>& b, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(u8(v >> (8 * i)));
}
// Most significant byte first: 0x01020304 is appended as 01 02 03 04.
inline void be(std::vector<u8>& b, u32 v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(u8(v >> (8 * i)));
}
// One length byte, then the characters without a terminator, so a string may have at most 255 of
// them.
inline void ss(std::vector<u8>& b, const std::string& s)
{
    b.push_back(u8(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// Copies the bit pattern rather than converting the value: 1.0f gives 0x3F800000.
inline u32 bits(float f)
{
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The serialised record: one technique of one pass, programs from the source.
inline std::vector<u8> record(const std::string& name, float diffuse, float ambient)
{
    std::vector<u8> b;
    le(b, u32(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    le(b, 0);
    b.push_back(0);
    b.push_back(0); // target kind 0: compiled from the source
    b.insert(b.end(), 19, 0);
    be(b, 0);
    be(b, 1);
    ss(b, "T0");
    b.insert(b.end(), 16, 0);
    be(b, 0);
    be(b, 1);
    ss(b, "P0");
    be(b, 0);
    be(b, 0);
    be(b, 0);
    le(b, 0);
    // Four parameters follow, and their order counts: make() puts the texture slot in parameter 3
    // and the GL test looks up the registers of parameter 3.
    le(b, 4);
    ss(b, "lightDirection");
    // Here the high bit accompanies parameters whose value words follow directly: three for type
    // 14, four for type 2. The texture parameter below goes without it.
    le(b, 14 | 0x80000000u);
    le(b, bits(0));
    le(b, bits(0));
    // Direction (0, 0, 1) against the quad's normal (0, 0, -1): dot(n, -lightDirection) is 1, full
    // light.
    le(b, bits(1));
    ss(b, "diffuseColor");
    le(b, 2 | 0x80000000u);
    for (int i = 0; i < 4; ++i)
        le(b, bits(diffuse));
    ss(b, "ambientColor");
    le(b, 2 | 0x80000000u);
    for (int i = 0; i < 4; ++i)
        le(b, bits(ambient));
    ss(b, "diffuseTexture");
    le(b, 8);
    // Counts from zero in the order make() adds blobs: the empty one is 0, the effect source 1.
    be(b, 1); // the source blob
    return b;
}

// Eight packed floats, 32 bytes, in the order kFvf declares: position, normal, one texture
// coordinate pair. Change both together, since draw() uses sizeof(Vertex) as the stride.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

class Scene {
public:
    // A quad from -0.5 to 0.5 facing -z with texture coordinates 0..1, a
    // 2 x 2 texture of the given ARGB texels (top row first).
    bool make(RenderDevice& device, const u32 texels[4], s32 materials, float diffuse, float ambient,
              std::string& error)
    {
        // Stored before anything can fail, so that the destructor can release device objects after
        // a make() that stopped halfway.
        m_device = &device;
        qdRegisterEffectMaterialType();
        auto* programs = new ShaderProgramComponent();
        programs->collection.programs.push_back({});
        table.addComponent(programs);
        auto* blobs = new Fp::RawCollection();
        blobs->addBlob(nullptr, 0);
        const char* src = effectSource();
        blobs->addBlob(src, s32(std::strlen(src)));
        table.addComponent(blobs);

        texture = new PlaneTexture();
        texture->allocate(2, 2, 1, PIXELFORMAT_A8R8G8B8);
        // Texel 0xFFFF0000 is stored as FF FF 00 00. Writing byte by byte keeps this independent
        // of the host's byte order.
        for (int i = 0; i < 4; ++i) // the format's bytes: alpha, red, green, blue
            for (int c = 0; c < 4; ++c)
                texture->pixels[4 * i + c] = u8(texels[i] >> (24 - 8 * c));
        // The slot has to exist before the materials are made, because each of them stores it as
        // its texture value.
        slot = qdTextureCache().insert(texture, true);
        texture->createDeviceObjects(device, false);

        for (s32 i = 0; i < materials; ++i) {
            // Each material gets its own name and a slightly different diffuse value: number 0 has
            // exactly the value asked for, number 10 has 0.01 more.
            const std::vector<u8> bytes = record("lit" + std::to_string(i), diffuse + 0.001f * float(i), ambient);
            MemoryInputStream in(bytes.data(), s32(bytes.size()));
            try {
                EffectMaterial* m = new EffectMaterial(in, table);
                // Listed before binding, so if bindToModel() throws, the destructor still releases
                // the material. If the constructor throws, nothing is listed.
                list.push_back(m);
                // Parameter 3 is diffuseTexture; its first word is the cache slot, which must be
                // in place before resolveTextures().
                m->parameters[3].value[0] = u32(slot);
                m->bindToModel(table);
            } catch (const std::exception& e) {
                error = e.what();
                return false;
            }
            list.back()->resolveTextures();
            if (!list.back()->createDeviceObjects(device)) {
                error = "the material does not compile";
                return false;
            }
        }
        const Vertex quad[4] = {{-0.5f, 0.5f, 0, 0, 0, -1, 0, 0},
                                {0.5f, 0.5f, 0, 0, 0, -1, 1, 0},
                                {-0.5f, -0.5f, 0, 0, 0, -1, 0, 1},
                                {0.5f, -0.5f, 0, 0, 0, -1, 1, 1}};
        // Counter-clockwise on the screen: the default cull removes clockwise faces.
        const u16 indices[6] = {0, 2, 1, 2, 3, 1};
        GpuDevice& d = *device.direct();
        void* p = nullptr;
        // The lock is tried only once creation has succeeded. A failure here returns false without
        // touching the error text.
        if (d.createVertexBuffer(sizeof quad, 0, kFvf, GpuPool::Managed, vertices) != GpuResult::Ok ||
            vertices->lock(0, 0, p, 0) != GpuResult::Ok)
            return false;
        std::memcpy(p, quad, sizeof quad);
        vertices->unlock();
        // The local index array hides the member of the same name, hence this->; sizeof takes the
        // local array, 12 bytes.
        if (d.createIndexBuffer(sizeof indices, 0, GpuFormat::Index16, GpuPool::Managed, this->indices) !=
                GpuResult::Ok ||
            this->indices->lock(0, 0, p, 0) != GpuResult::Ok)
            return false;
        std::memcpy(p, indices, sizeof indices);
        this->indices->unlock();
        return true;
    }

    // Also cleans up after a failed make(): the list then holds the materials reached so far. The
    // render device must still exist, as device objects are released before the references to
    // their owners are dropped.
    ~Scene()
    {
        for (EffectMaterial* m : list) {
            if (m_device)
                m->releaseDeviceObjects(*m_device);
            m->release();
        }
        if (texture) {
            if (m_device)
                texture->releaseDeviceObjects(*m_device);
            // Taken out of the cache before the reference is dropped, so the cache does not keep
            // an entry for a texture this scene has let go.
            qdTextureCache().remove(texture);
            texture->release();
        }
    }

    // Draws the quad with a material under a world matrix (projection and
    // view identity).
    void draw(RenderContext& context, EffectMaterial& m, const Matrix_float& world)
    {
        RenderDevice& device = context.device();
        GpuDevice& d = *device.direct();
        // Variant 0 is drawn, so the selector given to beginPass() is just the pass number.
        const s32 passes = m.passCount(0);
        for (s32 p = 0; p < passes; ++p) {
            const PassDeviceRecord* r = m.beginPass(device, u32(p));
            if (r == nullptr)
                continue;
            // Needs the record beginPass() returned, which names the registers. With view and
            // projection identity, the one matrix serves as world, world-view and
            // world-view-projection.
            m.setObjectParameters(context, *r, world, world, world, 0);
            d.setFvf(kFvf);
            d.setStreamSource(0, vertices.get(), 0, sizeof(Vertex));
            d.setIndices(indices.get());
            // Four vertices, two triangles, so all six indices are used.
            d.drawIndexedPrimitive(GpuPrimitive::TriangleList, 0, 0, 4, 0, 2);
        }
        // Takes the number of passes drawn, which is also the index of a restore pass if the
        // technique has one.
        m.endPasses(device, u32(passes));
    }

    static constexpr u32 kFvf = kGpuFvfXyz | kGpuFvfNormal | kGpuFvfTex1;
    Fp::ObjectTable table;
    std::vector<EffectMaterial*> list;
    PlaneTexture* texture = nullptr;
    // -1 until make() has put the texture in the cache.
    s32 slot = -1;
    std::unique_ptr<GpuVertexBuffer> vertices;
    std::unique_ptr<GpuIndexBuffer> indices;

private:
    // Borrowed from the caller, never deleted here; null until make() runs.
    RenderDevice* m_device = nullptr;
};

} // namespace LitScene
