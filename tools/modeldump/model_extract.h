// The description of a loaded model, as the model writer takes it: the
// reader-side half of the writer's byte-for-byte round trip. Materials
// come back as slots in first-use order (a surface without material names
// an empty slot), meshes in the model's mesh-list order; what the reader
// drops (the eight header words, application blocks) comes back empty.
// Node kinds other than transformables and mesh nodes are refused.
#pragma once
#include "engine/scene/look_at.h"
#include "engine/scene/material.h"
#include "engine/scene/model/mesh_node.h"
#include "engine/scene/model/model.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/model/static_mesh.h"
#include "tools/modelwrite/model_bytes.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace ModelDump {

inline ModelWrite::Node extractNode(const Qd::Fp::Model& model, Qd::Fp::Space& s)
{
    using namespace Qd;
    ModelWrite::Node n;
    const u32 type = s.typeInfo()->id;
    if (type != 0x1001 && type != 0x1002)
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
        const s32 i = Fp::ObjectTable::find(model.meshes, s.renderable());
        if (i < 0)
            throw std::runtime_error("a mesh node without a listed mesh");
        n.meshIndex = static_cast<u32>(i);
    }
    for (Fp::Space* c = s.firstChild(); c != nullptr; c = c->nextSibling())
        n.children.push_back(extractNode(model, *c));
    return n;
}

inline ModelWrite::Model extract(const Qd::Fp::Model& model)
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
        if (mat != nullptr)
            throw std::runtime_error("material records are not written by the model writer");
        slots.push_back(mat);
        return static_cast<u32>(slots.size() - 1);
    };
    for (Fp::Renderable* r : model.meshes) {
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
    m.materials.resize(slots.size());
    m.hasRoot = model.root != nullptr;
    if (model.root != nullptr)
        m.root = extractNode(model, *model.root);
    return m;
}

} // namespace ModelDump
