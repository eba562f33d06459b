// The description of a loaded model, as the model writer takes it: the
// reader-side half of the writer's byte-for-byte round trip. Materials
// come back as slots in first-use order (a surface without material names
// an empty slot), meshes in the model's mesh-list order; what the reader
// drops (the eight header words, application blocks) comes back empty.
// Effect materials come back as their records, and the collections they
// bound to are rebuilt from them: stored program code, pass render states
// and effect sources at the positions the passes name (a position no
// material names is refused, as is anything the writer does not store).
// Particle-emitter effect nodes come back with their emitter records; other
// node kinds than these, transformables and mesh nodes are refused.
#pragma once
#include "engine/material/effect_material.h"
#include "engine/render/texture_cache.h"
#include "engine/scene/look_at.h"
#include "engine/scene/material.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/model.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/particle_emitter.h"
#include "tools/modelwrite/model_bytes.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace ModelDump {

// A mesh's position among the model's meshes (particle emitters, which
// share the renderable list, are not meshes of the file); -1 for none.
inline Qd::s32 meshPosition(const Qd::Fp::Model& model, const Qd::Fp::Renderable* r)
{
    Qd::s32 n = 0;
    for (const Qd::Fp::Renderable* m : model.meshes) {
        if (dynamic_cast<const Qd::Fp::ParticleEmitter*>(m) != nullptr)
            continue;
        if (m == r)
            return n;
        ++n;
    }
    return -1;
}

// The emitter record an effect node carries after its transformable part.
inline std::vector<ModelWrite::u8> emitterRecord(const Qd::Fp::ParticleEmitter& e)
{
    using namespace Qd::Fp;
    ModelWrite::Out o;
    if (e.name.isNull()) {
        o.u8v(255);
    } else {
        o.u8v(static_cast<Qd::u32>(e.name.length()));
        o.b.insert(o.b.end(), e.name.data(), e.name.data() + e.name.length());
    }
    for (int i = 0; i < 3; ++i)
        o.u8v(0);
    o.le(0), o.le(0);
    o.f(e.prewarmTime), o.f(e.prewarmStep);
    o.le(e.seed), o.le(e.materialIndex), o.f(e.duration), o.le(e.flags), o.le(static_cast<Qd::u32>(e.capacity()));
    const ParticleEmitterShape& sh = *e.shape;
    o.le(sh.typeId());
    std::vector<float> f;
    if (auto* a = dynamic_cast<const ParticleEmitterShape_OmniZ*>(&sh))
        f = {a->angleMin, a->angleMax};
    else if (auto* b = dynamic_cast<const ParticleEmitterShape_PlaneZ*>(&sh))
        f = {b->width, b->length, b->angleMin, b->angleMax};
    else if (auto* c = dynamic_cast<const ParticleEmitterShape_DiskJetZ*>(&sh))
        f = {c->width, c->length, c->angleMin, c->angleMax};
    else if (auto* d = dynamic_cast<const ParticleEmitterShape_CylinderSurface*>(&sh))
        f = {d->bottomCap ? d->radiusX : -d->radiusX, d->topCap ? d->radiusY : -d->radiusY, d->height, d->angleMin,
             d->angleMax};
    else if (auto* g = dynamic_cast<const ParticleEmitterShape_Sphere*>(&sh))
        f = {g->radiusA, g->radiusB, g->angleMin, g->angleMax};
    else
        throw std::runtime_error("an emitter shape the model writer does not write");
    for (float v : f)
        o.f(v);
    for (const ParticleCurve& c : e.curves) {
        o.le(static_cast<Qd::u32>(c.keys.size()));
        if (c.keys.empty())
            o.f(c.start), o.f(c.end);
        for (const ParticleCurveKey& k : c.keys)
            o.f(k.x), o.f(k.y);
    }
    if (e.kind() == 1) {
        o.f(e.streakLength), o.f(e.streakLengthPerSpeed);
    } else {
        o.f(e.rotationMin), o.f(e.rotationMax);
        if (e.kind() >= 2) {
            o.le(static_cast<Qd::u32>(e.meshIndices.size()));
            for (Qd::u32 m : e.meshIndices)
                o.le(m);
        }
    }
    o.le(static_cast<Qd::u32>(e.tilesAcross)), o.le(static_cast<Qd::u32>(e.tilesDown));
    o.le(static_cast<Qd::u32>(e.frameCount)), o.f(e.framesPerSecond);
    o.le(static_cast<Qd::u32>(e.loopStartFrame)), o.le(static_cast<Qd::u32>(e.loopsPerLife));
    o.le(static_cast<Qd::u32>(e.forceFieldPositions.size()));
    for (Qd::u32 p : e.forceFieldPositions)
        o.le(p);
    return o.b;
}

inline ModelWrite::Node extractNode(const Qd::Fp::Model& model, Qd::Fp::Space& s)
{
    using namespace Qd;
    ModelWrite::Node n;
    const u32 type = s.typeInfo()->id;
    if (auto* effect = dynamic_cast<Fp::EffectElement_ParticleEmitter*>(&s))
        n.tail = emitterRecord(effect->emitter());
    else if (type != 0x1001 && type != 0x1002)
        throw std::runtime_error("node type " + std::to_string(type) + " is not written by the model writer");
    auto& t = static_cast<Fp::Transformable&>(s);
    n.typeId = type;
    n.flags = s.visible ? 0 : 1;
    n.nullName = s.name.isNull();
    if (!n.nullName)
        n.name.assign(s.name.data(), static_cast<size_t>(s.name.length()));
    n.renderFlags = s.renderFlags;
    n.layerMask = s.layerMask;
    std::memcpy(n.matrix, t.ownLocalMatrix.m, sizeof n.matrix);
    for (Fp::TransformableConstraint* c = t.firstConstraint(); c != nullptr; c = c->next()) {
        auto* l = dynamic_cast<Fp::TransformableConstraint_LookAt*>(c);
        if (l == nullptr)
            throw std::runtime_error("a constraint the model writer does not write");
        n.lookAts.push_back({l->storedOwnerPosition(), l->storedTargetPosition()});
    }
    if (type == 0x1002) {
        const s32 i = meshPosition(model, s.renderable());
        if (i < 0)
            throw std::runtime_error("a mesh node without a listed mesh");
        n.meshIndex = static_cast<u32>(i);
    }
    for (Fp::Space* c = s.firstChild(); c != nullptr; c = c->nextSibling())
        n.children.push_back(extractNode(model, *c));
    return n;
}

// Places one collection entry, refusing a position two materials fill apart.
inline void place(std::vector<std::vector<ModelWrite::u8>>& list, std::vector<bool>& filled, Qd::s32 index,
                  const std::vector<ModelWrite::u8>& bytes, const char* what)
{
    if (index < 0 || index > 0xFFFF)
        throw std::runtime_error(std::string("a ") + what + " position the model writer does not write");
    const size_t i = static_cast<size_t>(index);
    if (list.size() <= i) {
        list.resize(i + 1);
        filled.resize(i + 1, false);
    }
    if (filled[i] && list[i] != bytes)
        throw std::runtime_error(std::string("two materials name ") + what + " " + std::to_string(i) + " apart");
    list[i] = bytes;
    filled[i] = true;
}

// base: the model's folder, the part of its name up to its last '/' or '|'
// (a texture file's name is stored relative to it).
inline ModelWrite::Material extractEffect(const Qd::EffectMaterial& e, ModelWrite::Model& m,
                                          std::vector<bool>& programsFilled, std::vector<bool>& blobsFilled,
                                          const std::string& base = std::string())
{
    using namespace Qd;
    auto text = [](const InternedString& s) {
        return s.isNull() ? std::string() : std::string(s.data(), static_cast<size_t>(s.length()));
    };
    if (!e.samplerLists.empty())
        throw std::runtime_error("effect material sampler-state lists are not written by the model writer");
    ModelWrite::EffectRecord r;
    r.name = text(e.name);
    r.sortPriority = static_cast<u32>(e.sortPriority);
    r.flagByte = e.flags & 0xFF;
    r.targetKind = e.targetKind;
    for (const EffectMaterial::Technique& t : e.techniques) {
        if (t.name.isNull())
            throw std::runtime_error("an unnamed technique is not written by the model writer");
        ModelWrite::EffectTechnique out;
        out.name = text(t.name);
        std::memcpy(out.variants, t.variants + 1, 15);
        out.flags = t.flags;
        for (const EffectMaterial::Pass& p : t.passes) {
            if (!p.vertexConstants.empty() || !p.pixelConstants.empty())
                throw std::runtime_error("stored program constants are not written by the model writer");
            const auto code = [](const ProgramCode& c) {
                return std::vector<ModelWrite::u8>(c.bytes, c.bytes + (c.bytes != nullptr ? c.size : 0));
            };
            place(m.programs, programsFilled, p.vertexProgramIndex, code(p.vertexProgram), "program");
            place(m.programs, programsFilled, p.pixelProgramIndex, code(p.pixelProgram), "program");
            std::vector<ModelWrite::u8> states;
            for (const StatePair& sp : p.renderStates) {
                ModelWrite::Out o;
                o.le(sp.id);
                o.le(sp.value);
                states.insert(states.end(), o.b.begin(), o.b.end());
            }
            if (!states.empty())
                throw std::runtime_error("pass render states are not written by the model writer");
            place(m.blobs, blobsFilled, p.stateBlobIndex, states, "blob");
            out.passes.push_back({text(p.name), static_cast<u32>(p.vertexProgramIndex),
                                  static_cast<u32>(p.pixelProgramIndex), static_cast<u32>(p.stateBlobIndex)});
        }
        r.techniques.push_back(out);
    }
    r.defaultTechnique = static_cast<u32>(e.defaultTechnique);
    for (const EffectMaterial::Parameter& p : e.parameters) {
        // A sampler without a file (the program binds it) stores no value.
        if (p.type == 8 && p.texture == nullptr && p.value[0] == 0xFFFFFFFFu) {
            ModelWrite::EffectParameter out;
            out.name = text(p.name);
            out.type = 8;
            r.parameters.push_back(out);
            continue;
        }
        // A sampler with a file: the name the texture cache holds for it.
        if (p.type == 8 && s32(p.value[0]) >= 0) {
            const String held = qdTextureCache().nameAt(s32(p.value[0]));
            std::string file(held.data ? held.data : "", static_cast<size_t>(held.length));
            if (file.compare(0, base.size(), base) == 0)
                file.erase(0, base.size());
            if (file.empty() || file.size() > 254)
                throw std::runtime_error("a texture parameter's file has no name the model writer can write");
            ModelWrite::EffectParameter out;
            out.name = text(p.name);
            out.type = 8;
            out.hasValue = true;
            r.textureFiles[r.parameters.size()] = file;
            r.parameters.push_back(out);
            continue;
        }
        if (p.type > 14 || (p.type >= 8 && p.type <= 12))
            throw std::runtime_error("effect material object parameters are not written by the model writer");
        ModelWrite::EffectParameter out;
        out.name = text(p.name);
        out.type = p.type;
        // Numeric values are stored with the record (an unset one reads as
        // zeros); a flag stores no words, only whether it is set.
        static constexpr u8 kWords[15] = {1, 1, 4, 12, 12, 16, 16, 0, 0, 0, 0, 0, 0, 2, 3};
        out.hasValue = p.type != 7 || p.value[0] != 0;
        out.words.assign(p.value, p.value + kWords[p.type]);
        r.parameters.push_back(out);
    }
    if (e.sourceBlobIndex != -1) {
        const std::string src = text(e.source);
        place(m.blobs, blobsFilled, e.sourceBlobIndex, std::vector<ModelWrite::u8>(src.begin(), src.end()), "blob");
    }
    r.sourceBlob = static_cast<u32>(e.sourceBlobIndex);
    m.collections = true;
    return ModelWrite::effectMaterial(r);
}

// path: the name the model was read under (texture files are written
// relative to its folder); the model's own name when not given.
inline ModelWrite::Model extract(const Qd::Fp::Model& model, const std::string& path = std::string())
{
    using namespace Qd;
    ModelWrite::Model m;
    std::memcpy(m.sphere, model.sphere, sizeof m.sphere);
    std::memcpy(m.box, model.box, sizeof m.box);
    std::vector<const Material*> slots;
    auto slotOf = [&](const Material* mat) {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] == mat)
                return static_cast<u32>(i);
        if (mat != nullptr && dynamic_cast<const EffectMaterial*>(mat) == nullptr)
            throw std::runtime_error("a material kind the model writer does not write");
        slots.push_back(mat);
        return static_cast<u32>(slots.size() - 1);
    };
    for (Fp::Renderable* r : model.meshes) {
        if (dynamic_cast<Fp::ParticleEmitter*>(r) != nullptr)
            continue;
        auto* sm = dynamic_cast<Fp::MultiStreamStaticMesh*>(r);
        if (sm == nullptr)
            throw std::runtime_error("a mesh kind the model writer does not write");
        ModelWrite::Mesh mesh;
        std::memcpy(mesh.sphere, sm->boundingSphere, sizeof mesh.sphere);
        for (s32 i = 0; i < sm->getSurfaceCount(); ++i) {
            const Fp::MultiStreamStaticMeshSurface& s = *sm->surface(i);
            const Fp::StaticMeshGeometry& g = *s.geometry();
            ModelWrite::Surface out;
            out.sourceFormat = static_cast<u32>(s.sourceFormat());
            out.material = slotOf(s.getMaterial());
            out.indexKind = static_cast<u32>(g.indexKind);
            for (const Fp::VertexStream& vs : g.streams) {
                ModelWrite::Stream st;
                st.stride = static_cast<u32>(vs.stride);
                for (const Fp::VertexElement& e : vs.elements)
                    st.elements.push_back({static_cast<u32>(e.offset), static_cast<u32>(e.usage),
                                           static_cast<u32>(e.usageIndex), e.format});
                st.data = vs.data;
                out.streams.push_back(st);
            }
            for (const Fp::BoundsNode& b : g.boundsNodes) {
                ModelWrite::Bounds x;
                std::memcpy(x.sphere, b.sphere, sizeof x.sphere);
                x.firstIndex = static_cast<u32>(b.firstIndex);
                x.indexCount = static_cast<u32>(b.indexCount);
                x.secondChild = static_cast<u32>(b.secondChild);
                out.nodes.push_back(x);
            }
            for (s32 k = 0; k < g.indexCount; ++k) {
                u32 v = 0;
                if (g.indexKind == 1) {
                    u16 h;
                    std::memcpy(&h, g.indexData.data() + 2 * k, 2);
                    v = h;
                } else {
                    std::memcpy(&v, g.indexData.data() + 4 * k, 4);
                }
                out.indices.push_back(v);
            }
            mesh.surfaces.push_back(out);
        }
        m.meshes.push_back(mesh);
    }
    // Emitters name their material slots by position: after the meshes'
    // slots, in node order, each must be the next new one or a known one.
    for (Fp::Space* node : model.nodes)
        if (auto* effect = dynamic_cast<Fp::EffectElement_ParticleEmitter*>(node))
            if (slotOf(effect->emitter().getMaterial()) != effect->emitter().materialIndex)
                throw std::runtime_error("an emitter's material slot the model writer does not give back");
    std::vector<bool> programsFilled, blobsFilled;
    std::string base = !path.empty() || model.name.isNull()
                           ? path
                           : std::string(model.name.data(), static_cast<size_t>(model.name.length()));
    const size_t cut = base.find_last_of("/|");
    base.resize(cut == std::string::npos ? 0 : cut + 1);
    for (const Material* mat : slots)
        m.materials.push_back(mat == nullptr ? ModelWrite::Material{}
                                             : extractEffect(*dynamic_cast<const EffectMaterial*>(mat), m,
                                                             programsFilled, blobsFilled, base));
    for (bool f : programsFilled)
        if (!f)
            throw std::runtime_error("a stored program no material names");
    for (bool f : blobsFilled)
        if (!f)
            throw std::runtime_error("a blob no material names");
    m.hasRoot = model.root != nullptr;
    if (model.root != nullptr)
        m.root = extractNode(model, *model.root);
    return m;
}

} // namespace ModelDump
