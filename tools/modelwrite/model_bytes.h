// The model-file writer shared by the modelwrite tool, the model tests and
// the fuzz seeds: a structured description of a ".qdm" file and its bytes,
// little-endian in the container, node records and mesh headers, and
// big-endian in the static mesh's stream, node and index headers. Vertex
// data is given in the device's (little-endian) order and written in the
// surface's source order: formats 0, 1, 2 and 9 store float elements and
// indices big-endian.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ModelWrite {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

struct Out {
    std::vector<u8> b;
    void u8v(u32 v) { b.push_back(static_cast<u8>(v)); }
    void le(u32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<u8>(v >> (8 * i)));
    }
    void be(u32 v)
    {
        for (int i = 3; i >= 0; --i)
            b.push_back(static_cast<u8>(v >> (8 * i)));
    }
    void be16(u32 v)
    {
        b.push_back(static_cast<u8>(v >> 8));
        b.push_back(static_cast<u8>(v));
    }
    static u32 bits(float f)
    {
        u32 v;
        std::memcpy(&v, &f, 4);
        return v;
    }
    void f(float v) { le(bits(v)); }
    void fbe(float v) { be(bits(v)); }
    void bytes(const std::vector<u8>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

struct Element {
    u32 offset = 0;
    u32 usage = 1; // 1 position, 4 normal, 6 texture coordinates, 10 colour
    u32 usageIndex = 0;
    u32 format = 0xA8804A;
    int legacy = -1; // 0..9: written in the legacy form (usage byte 0, this type)
};

struct Stream {
    u32 stride = 12;
    std::vector<Element> elements;
    std::vector<u8> data; // device (little-endian) order
};

struct Bounds {
    float sphere[4] = {0, 0, 0, -1};
    u32 firstIndex = 0;
    u32 indexCount = 0;
    u32 secondChild = 0;
};

struct Surface {
    u32 sourceFormat = 0;
    u32 material = 0;
    u32 indexKind = 1; // 0 none, 1 16-bit, 2 32-bit
    std::vector<Stream> streams;
    std::vector<Bounds> nodes;
    std::vector<u32> indices;
    u32 skeleton = 0; // skinned surfaces: the skeleton's position in the model
};

constexpr u32 kStaticMeshType = 0xC041;
constexpr u32 kSkinnedMeshType = 0xC052;
constexpr u32 kGeneralMeshType = 0xC001;
constexpr u32 kMorphModifierType = 0x9001;
constexpr u32 kSkinModifierType = 0x9002;

// A modifier entry of a general surface: type id (0 = empty entry) and body.
struct Modifier {
    u32 typeId = 0;
    std::vector<u8> body;
};

// A general mesh surface: per-vertex arrays as flat floats (3 per
// position or normal, 4 per colour), attribute channels of a kind and
// their flat values, triangles as index triples.
struct GeneralChannel {
    u32 kind = 0;
    u32 count = 0;
    std::vector<float> values;
};
struct GeneralSurface {
    u32 material = 0;
    bool indexed = false;
    std::vector<float> positions, normals, colors;
    std::vector<GeneralChannel> channels;
    std::vector<u32> triangles;
    std::vector<Modifier> modifiers;
};

struct Mesh {
    u32 typeId = kStaticMeshType; // or kSkinnedMeshType, kGeneralMeshType
    float sphere[4] = {0, 0, 0, -1};
    u32 boundsJoint = 0; // skinned meshes: the joint that places the sphere
    std::vector<Surface> surfaces;
    std::vector<GeneralSurface> generalSurfaces; // general meshes
};

// A morph's body: per target its weight and per vertex a position offset
// and a normal offset (3 floats each).
struct MorphTargetSource {
    float weight = 0;
    std::vector<float> positionOffsets, normalOffsets;
};
inline Modifier morphModifier(const std::vector<MorphTargetSource>& targets)
{
    Out o;
    o.le(static_cast<u32>(targets.size()));
    for (const MorphTargetSource& t : targets) {
        o.f(t.weight);
        o.le(static_cast<u32>(t.positionOffsets.size() / 3));
        for (float f : t.positionOffsets)
            o.f(f);
        for (float f : t.normalOffsets)
            o.f(f);
    }
    return {kMorphModifierType, o.b};
}

// A skin's body: per vertex its (weight, joint) influences.
inline Modifier skinModifier(u32 skeleton, const std::vector<std::vector<std::pair<float, u32>>>& vertices)
{
    Out o;
    o.le(skeleton);
    u32 total = 0;
    for (const auto& v : vertices)
        total += static_cast<u32>(v.size());
    o.le(total);
    for (const auto& v : vertices)
        for (const auto& [w, j] : v) {
            o.f(w);
            o.le(j);
        }
    o.le(static_cast<u32>(vertices.size()));
    if (total > 0) {
        u32 start = 0;
        for (size_t i = 0; i + 1 < vertices.size(); ++i) {
            start += static_cast<u32>(vertices[i].size());
            o.le(start);
        }
    }
    return {kSkinModifierType, o.b};
}

inline void writeGeneralSurface(Out& o, const GeneralSurface& s)
{
    o.le(s.material);
    o.u8v(s.indexed ? 1 : 0);
    auto floats = [&](const std::vector<float>& v, size_t per) {
        o.le(static_cast<u32>(v.size() / per));
        for (float f : v)
            o.f(f);
    };
    floats(s.positions, 3);
    floats(s.normals, 3);
    o.le(static_cast<u32>(s.channels.size()));
    for (const GeneralChannel& c : s.channels) {
        o.u8v(c.kind);
        if (c.kind <= 5) {
            o.le(c.count);
            for (float f : c.values)
                o.f(f);
        }
    }
    floats(s.colors, 4);
    o.le(static_cast<u32>(s.triangles.size() / 3));
    for (u32 i : s.triangles)
        o.le(i);
    o.le(static_cast<u32>(s.modifiers.size()));
    for (const Modifier& m : s.modifiers) {
        o.le(m.typeId);
        o.bytes(m.body);
    }
}

// A material record: type id (0 = empty slot) and its body as the type's
// reader takes it.
struct Material {
    u32 typeId = 0;
    std::vector<u8> body;
};

// An effect material's record (the fields the writer stores): techniques of
// passes naming programs and a state blob by position in the model's
// collections, parameters with their value words, the source blob.
struct EffectPass {
    std::string name;
    u32 vertexProgram = 0, pixelProgram = 0, stateBlob = 0;
};

struct EffectTechnique {
    std::string name;
    u8 variants[15] = {};
    u32 flags = 0;
    std::vector<EffectPass> passes;
};

struct EffectParameter {
    std::string name;
    u32 type = 0;
    bool hasValue = false;
    std::vector<u32> words; // value words as stored (types 0..7, 13, 14)
};

struct EffectRecord {
    std::string name;
    u32 sortPriority = 0;
    u32 flagByte = 0;
    u32 targetKind = 0; // 0: programs compiled from the source at run time
    std::vector<EffectTechnique> techniques;
    u32 defaultTechnique = 0;
    std::vector<EffectParameter> parameters;
    u32 sourceBlob = 0xFFFFFFFFu;
    // The file names of the texture parameters that have a value (type 8),
    // by parameter position.
    std::map<size_t, std::string> textureFiles;
};

inline void shortString(std::vector<u8>& b, const std::string& s)
{
    b.push_back(static_cast<u8>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

constexpr u32 kEffectMaterialType = 0x5048;

// The effect material's record: name, sort priority and flag byte
// little-endian, the effect body's lists big-endian, the parameters
// little-endian, the source blob's position big-endian.
inline Material effectMaterial(const EffectRecord& r)
{
    Out o;
    o.le(static_cast<u32>(r.name.size()));
    o.b.insert(o.b.end(), r.name.begin(), r.name.end());
    o.le(r.sortPriority);
    o.u8v(r.flagByte);
    o.u8v(r.targetKind);
    o.b.insert(o.b.end(), 19, 0);
    o.be(0); // no sampler-state lists
    o.be(static_cast<u32>(r.techniques.size()));
    for (const EffectTechnique& t : r.techniques) {
        shortString(o.b, t.name);
        o.b.insert(o.b.end(), t.variants, t.variants + 15);
        o.u8v(0);
        o.be(t.flags);
        o.be(static_cast<u32>(t.passes.size()));
        for (const EffectPass& p : t.passes) {
            shortString(o.b, p.name);
            o.be(p.vertexProgram);
            o.be(p.pixelProgram);
            o.be(p.stateBlob);
        }
    }
    o.le(r.defaultTechnique);
    o.le(static_cast<u32>(r.parameters.size()));
    for (const EffectParameter& p : r.parameters) {
        shortString(o.b, p.name);
        o.le(p.type | (p.hasValue ? 0x80000000u : 0));
        for (u32 w : p.words)
            o.le(w);
        if (p.type == 8 && p.hasValue) {
            const auto file = r.textureFiles.find(static_cast<size_t>(&p - r.parameters.data()));
            shortString(o.b, file != r.textureFiles.end() ? file->second : std::string());
        }
    }
    o.be(r.sourceBlob);
    return {kEffectMaterialType, o.b};
}

struct LookAt {
    u32 ownerPosition = 0;
    u32 targetPosition = 0xFFFFFFFFu;
};

struct Node {
    u32 typeId = 0x1001; // 0x1001 transformable, 0x1002 mesh node, 0x1101 directional light
    u32 flags = 0;
    std::string name;
    bool nullName = false;
    u32 renderFlags = 1;
    u32 layerMask = 1;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<LookAt> lookAts;
    u32 meshIndex = 0;       // mesh nodes
    u32 skeletonIndex = 0;   // joints (0x1030): skeleton position, joint index
    u32 jointIndex = 0;
    std::vector<u8> tail;    // type-specific bytes after the transformable part (lights)
    std::vector<u8> appBlock; // the node's application block
    std::vector<Node> children;
};

// A skeleton: per joint the bind-pose inverse, the local transform (both
// row-major, stored big-endian) and the parent joint.
struct Joint {
    float bindInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::int32_t parent = 0;
};
struct Skeleton {
    std::vector<Joint> joints;
};
struct Model {
    std::vector<Skeleton> skeletons; // the 0xB100 collection, written first
    float sphere[4] = {0, 0, 0, -1};
    float box[6] = {0, 0, 0, -1, 0, 0};
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    bool hasRoot = true;
    Node root;
    u32 headerWords[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The program (0xB200) and raw blob (0xB0FF) collections effect
    // materials bind to; written after the meshes when present. Programs
    // are stored code without parameter records.
    bool collections = false;
    std::vector<std::vector<u8>> programs;
    std::vector<std::vector<u8>> blobs;
};

inline bool swapsData(u32 sourceFormat) { return sourceFormat <= 2 || sourceFormat == 9; }

inline void writeElement(Out& o, const Element& e)
{
    o.be16(e.offset);
    if (e.legacy >= 0) {
        o.u8v(0);
        o.u8v(static_cast<u32>(e.legacy));
        o.u8v(e.usageIndex);
        return;
    }
    o.u8v(e.usage);
    o.u8v(e.usageIndex);
    o.be(e.format);
    o.be(0);
}

// Float elements' words are byte-reversed in the big-endian source formats.
inline void writeVertexData(Out& o, const Surface& s)
{
    const bool swap = swapsData(s.sourceFormat);
    if (s.indexKind != 0) {
        o.be(static_cast<u32>(s.indices.size()));
        for (u32 i : s.indices) {
            if (s.indexKind == 1) {
                if (swap)
                    o.be16(i);
                else
                    o.u8v(i & 0xFF), o.u8v(i >> 8);
            } else {
                if (swap)
                    o.be(i);
                else
                    o.le(i);
            }
        }
    }
    for (const Stream& st : s.streams) {
        std::vector<u8> d = st.data;
        if (swap) {
            for (size_t v = 0; v + st.stride <= d.size(); v += st.stride)
                for (const Element& e : st.elements) {
                    static const u32 kLegacyFormat[] = {0xA8804A, 0xA8804A, 0xB08049, 0xA8804A, 0x68804B,
                                                        0,        0,        0x68804B, 0,        0};
                    const u32 f = e.legacy >= 0 && e.legacy <= 9 ? kLegacyFormat[e.legacy] : e.format;
                    const int words = f == 0xB08049 ? 2 : f == 0xA8804A ? 3 : f == 0x68804B ? 4 : 0;
                    for (int w = 0; w < words; ++w) {
                        u8* p = d.data() + v + e.offset + 4 * w;
                        std::swap(p[0], p[3]);
                        std::swap(p[1], p[2]);
                    }
                }
        }
        o.bytes(d);
    }
}

// A skinned mesh's surface: the static surface's header with the skeleton
// index after the material, no bounds nodes.
inline void writeSkinnedSurface(Out& o, const Surface& s)
{
    o.le(0);
    o.u8v(s.sourceFormat);
    o.u8v(0), o.u8v(0), o.u8v(0);
    for (int i = 0; i < 4; ++i)
        o.le(0);
    o.le(s.material);
    o.le(s.skeleton);
    o.u8v(s.indexKind);
    o.be(static_cast<u32>(s.streams.size()));
    for (const Stream& st : s.streams) {
        o.be(st.stride);
        o.be(static_cast<u32>(st.elements.size()));
        for (const Element& e : st.elements)
            writeElement(o, e);
        o.be(static_cast<u32>(st.data.size()));
    }
    writeVertexData(o, s);
}

inline void writeSurface(Out& o, const Surface& s)
{
    o.le(0);
    o.u8v(s.sourceFormat);
    o.u8v(0), o.u8v(0), o.u8v(0);
    for (int i = 0; i < 4; ++i)
        o.le(0);
    o.le(s.material);
    o.u8v(s.indexKind);
    o.be(static_cast<u32>(s.streams.size()));
    for (const Stream& st : s.streams) {
        o.be(st.stride);
        o.be(static_cast<u32>(st.elements.size()));
        for (const Element& e : st.elements) {
            o.be16(e.offset);
            o.u8v(e.usage);
            o.u8v(e.usageIndex);
            o.be(e.format);
            o.be(0);
        }
        o.be(static_cast<u32>(st.data.size()));
    }
    o.be(static_cast<u32>(s.nodes.size()));
    for (const Bounds& n : s.nodes) {
        for (float f : n.sphere)
            o.fbe(f);
        o.be(n.firstIndex);
        o.be(n.indexCount);
        o.be(n.secondChild);
    }
    const bool swap = swapsData(s.sourceFormat);
    if (s.indexKind != 0) {
        o.be(static_cast<u32>(s.indices.size()));
        for (u32 i : s.indices) {
            if (s.indexKind == 1) {
                if (swap)
                    o.be16(i);
                else
                    o.u8v(i & 0xFF), o.u8v(i >> 8);
            } else {
                if (swap)
                    o.be(i);
                else
                    o.le(i);
            }
        }
    }
    for (const Stream& st : s.streams) {
        std::vector<u8> d = st.data;
        if (swap) {
            for (size_t v = 0; v + st.stride <= d.size(); v += st.stride)
                for (const Element& e : st.elements) {
                    const int words = e.format == 0xB08049 ? 2 : e.format == 0xA8804A ? 3 : e.format == 0x68804B ? 4 : 0;
                    for (int w = 0; w < words; ++w) {
                        u8* p = d.data() + v + e.offset + 4 * w;
                        std::swap(p[0], p[3]);
                        std::swap(p[1], p[2]);
                    }
                }
        }
        o.bytes(d);
    }
}

inline void writeNodeRecord(Out& o, const Node& n)
{
    o.le(n.typeId);
    o.le(n.flags);
    o.le(0);
    if (n.nullName) {
        o.u8v(255);
    } else {
        o.u8v(static_cast<u32>(n.name.size()));
        o.b.insert(o.b.end(), n.name.begin(), n.name.end());
    }
    o.le(n.renderFlags);
    o.le(n.layerMask);
    o.le(0xFFFFFFFFu); // no user block
    o.le(0);           // no extra block
    if (n.typeId == 0x1030) {
        // A joint: the plain node record; its transform is in its skeleton.
        o.le(n.skeletonIndex);
        o.le(n.jointIndex);
        o.bytes(n.tail);
        return;
    }
    for (float f : n.matrix)
        o.f(f);
    for (const LookAt& l : n.lookAts) {
        o.le(0xD001);
        o.le(l.ownerPosition);
        o.le(l.targetPosition);
    }
    o.le(0);
    if (n.typeId == 0x1002)
        o.le(n.meshIndex);
    o.bytes(n.tail);
}

inline void writeNode(Out& o, const Node& n)
{
    writeNodeRecord(o, n);
    for (const Node& c : n.children) {
        writeNode(o, c);
        o.le(static_cast<u32>(c.appBlock.size()));
        o.bytes(c.appBlock);
    }
    o.le(0);
}

inline std::vector<u8> write(const Model& m)
{
    Out o;
    o.le(0xCD1A4451u);
    o.le(32);
    for (u32 w : m.headerWords)
        o.le(w);
    for (float f : m.sphere)
        o.f(f);
    for (float f : m.box)
        o.f(f);
    o.le(static_cast<u32>(m.materials.size()));
    for (const Material& mat : m.materials) {
        o.le(mat.typeId);
        if (mat.typeId != 0)
            o.bytes(mat.body);
    }
    o.le((m.skeletons.empty() ? 0u : 1u) + (m.meshes.empty() ? 0u : 1u) + (m.collections ? 2u : 0u));
    if (!m.skeletons.empty()) {
        o.le(0xB100);
        o.le(static_cast<u32>(m.skeletons.size()));
        for (const Skeleton& sk : m.skeletons) {
            o.le(static_cast<u32>(sk.joints.size()));
            for (const Joint& j : sk.joints)
                for (float f : j.bindInverse)
                    o.fbe(f);
            for (const Joint& j : sk.joints) {
                for (float f : j.local)
                    o.fbe(f);
                o.le(static_cast<u32>(j.parent));
            }
        }
    }
    if (!m.meshes.empty()) {
        o.le(0xB001);
        o.le(static_cast<u32>(m.meshes.size()));
        for (const Mesh& mesh : m.meshes) {
            if (mesh.typeId == kGeneralMeshType) {
                o.le(kGeneralMeshType);
                for (float f : mesh.sphere)
                    o.f(f);
                o.le(static_cast<u32>(mesh.generalSurfaces.size()));
                for (const GeneralSurface& s : mesh.generalSurfaces)
                    writeGeneralSurface(o, s);
                continue;
            }
            if (mesh.typeId == kSkinnedMeshType) {
                o.le(kSkinnedMeshType);
                o.le(0), o.le(0), o.le(0);
                o.le(mesh.boundsJoint);
                for (float f : mesh.sphere)
                    o.f(f);
                o.le(static_cast<u32>(mesh.surfaces.size()));
                for (const Surface& s : mesh.surfaces)
                    writeSkinnedSurface(o, s);
                continue;
            }
            o.le(kStaticMeshType);
            for (float f : mesh.sphere)
                o.f(f);
            o.le(static_cast<u32>(mesh.surfaces.size()));
            for (const Surface& s : mesh.surfaces)
                writeSurface(o, s);
        }
    }
    if (m.collections) {
        o.le(0xB200);
        o.le(static_cast<u32>(m.programs.size()));
        for (const std::vector<u8>& code : m.programs) {
            o.le(static_cast<u32>(code.size()));
            o.bytes(code);
            o.le(0); // no parameter records
            o.le(0); // reserved
        }
        o.le(0xB0FF);
        o.le(static_cast<u32>(m.blobs.size()));
        for (const std::vector<u8>& blob : m.blobs) {
            o.le(static_cast<u32>(blob.size()));
            o.bytes(blob);
        }
    }
    if (m.hasRoot) {
        writeNode(o, m.root);
        o.le(static_cast<u32>(m.root.appBlock.size()));
        o.bytes(m.root.appBlock);
    } else {
        o.le(0);
        o.le(0);
    }
    return o.b;
}

// Little helpers for vertex data in device order.
inline void putFloat(std::vector<u8>& d, float f)
{
    u8 b[4];
    std::memcpy(b, &f, 4);
    d.insert(d.end(), b, b + 4);
}

// A 2 x 2 quad in the x-y plane around the origin: positions only, 16-bit
// indices, one bounds node.
inline Surface quadSurface(u32 material = 0)
{
    Surface s;
    s.material = material;
    Stream st;
    st.elements.push_back({0, 1, 0, 0xA8804A});
    for (float f : {-1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f})
        putFloat(st.data, f);
    s.streams.push_back(st);
    s.indices = {0, 1, 2, 0, 2, 3};
    Bounds b;
    b.sphere[3] = 1.5f;
    b.indexCount = 6;
    s.nodes.push_back(b);
    return s;
}

} // namespace ModelWrite
