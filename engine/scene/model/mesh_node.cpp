/*
 * Reads, copies and collects the tree node that carries a mesh. Reading stores no mesh data here:
 * the node takes an index from the stream and attaches the entry at that position of the table's
 * component 0xB001, so that component has to be in the table before the node is read. Collecting
 * goes the other way and puts the attached mesh back into a table's component.
 */
#include "engine/scene/model/mesh_node.h"

#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "engine/scene/model/static_mesh.h"

namespace Qd::Fp {

Transformable_Mesh::Transformable_Mesh() { m_typeInfo = &qdSceneType(SceneType::Transformable_Mesh); }

Transformable_Mesh::Transformable_Mesh(InputStream& in, ObjectTable& table) : Transformable(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::Transformable_Mesh);
    u32 index;
    if (!in.tryReadUInt32(index))
        throw SceneLoadError("short read of a mesh node's mesh index");
    auto* meshes = dynamic_cast<MeshCollection*>(table.findComponentOrNull(0xB001));
    if (meshes == nullptr)
        throw SceneLoadError("a mesh node in a model without a mesh component");
    setRenderable(meshes->at(index));
}

Mesh* Transformable_Mesh::mesh() const { return static_cast<Mesh*>(renderable()); }

Space* Transformable_Mesh::clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const
{
    auto* n = new Transformable_Mesh();
    copyTransformable(*n, copyFlags);
    Mesh* m = mesh();
    if (m != nullptr && (copyFlags & 2u)) {
        Mesh* c = m->cloneForCopy(static_cast<s32>(copyFlags), source, copy);
        n->setRenderable(c);
        // Drops the reference that came with the new mesh; from here the attachment made by
        // setRenderable is what keeps it with the node.
        c->release();
    } else {
        n->setRenderable(m);
    }
    return n;
}

s32 Transformable_Mesh::collect(ObjectTable& table)
{
    const s32 position = Transformable::collect(table);
    auto* meshes = static_cast<MeshCollection*>(table.component(0xB001));
    if (Mesh* m = mesh()) {
        // Nodes may share a mesh, so it is appended just once, while addRenderable still runs for
        // each node that has one.
        if (ObjectTable::find(meshes->items, m) < 0)
            meshes->items.append(m);
        table.addRenderable(m);
    }
    return position;
}

void Transformable_Mesh::accumulateBox(float*, float*) { throw SceneLoadError("accumulateBox on a mesh node"); }
void Transformable_Mesh::accumulateSphere(const float*, float&) { throw SceneLoadError("accumulateSphere on a mesh node"); }

const TypeCreator& qdMeshNodeCreator()
{
    static const SceneNodeCreator<Space, Transformable_Mesh> creator;
    return creator;
}

} // namespace Qd::Fp
