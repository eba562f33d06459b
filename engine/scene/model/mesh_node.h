// The mesh node: a transformable that places one mesh of its
// model's mesh component; the mesh is the node's attached renderable.
#pragma once
#include "engine/scene/transformable.h"

namespace Qd::Fp {

class Mesh;

class Transformable_Mesh : public Transformable {
public:
    Transformable_Mesh();
    // The transformable record, then the uint32 position of the mesh in the
    // reading table's mesh component (a missing component or a position
    // past it is a load error).
    Transformable_Mesh(InputStream& in, ObjectTable& table);

    // Flag bit 1: the copy gets its own mesh (the mesh's copy operation);
    // otherwise it shares the source's.
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    // The transformable's collect, then the mesh enters the table's mesh
    // component once.
    s32 collect(ObjectTable& table) override;
    void accumulateBox(float min[3], float max[3]) override;
    void accumulateSphere(const float centre[3], float& squaredRadius) override;

    Mesh* mesh() const;
};

const TypeCreator& qdMeshNodeCreator();

} // namespace Qd::Fp
