// The creators of the model's mesh types and of its component collections
// read from their stored records: the new object reads itself, and a read
// that fails frees it before the error goes on.
#pragma once
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/type_info.h"

namespace Qd::Fp {

// The new object t after it read itself; freed when the read fails.
template <class T> T* qdReadNew(T* t, InputStream& in, ObjectTable& table)
{
    try {
        t->read(in, table);
    } catch (...) {
        delete t;
        throw;
    }
    return t;
}

template <class M>
class MeshReadCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        return static_cast<Mesh*>(qdReadNew(new M(), in, *table));
    }
};

// A collection read from a file holds the creator's references; an empty one
// (collected, not read) holds none.
template <class C>
class CollectionReadCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        auto* c = new C();
        c->holdsReferences = true;
        return static_cast<ModelComponent*>(qdReadNew(c, in, *table));
    }
    void* createEmpty(const TypeInfo&) const override { return static_cast<ModelComponent*>(new C()); }
};

} // namespace Qd::Fp
