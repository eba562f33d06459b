// The creator of a mesh type read from its stored record: the new mesh reads
// itself, and a read that fails frees it before the error goes on.
#pragma once
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/type_info.h"

namespace Qd::Fp {

template <class M>
class MeshReadCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        auto* m = new M();
        try {
            m->read(in, *table);
        } catch (...) {
            delete m;
            throw;
        }
        return static_cast<Mesh*>(m);
    }
};

} // namespace Qd::Fp
