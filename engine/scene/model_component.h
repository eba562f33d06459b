// Model components: model-level objects that are not scene nodes (lists of
// skeletons, meshes, byte blobs, shader programs), read ahead of a model's
// node tree and named by nodes through their positions. A component lives in
// its object table and is deleted with it; a collection does not own its
// elements (the nodes that use them hold references).
#pragma once
#include "engine/core/array.h"
#include "engine/core/types.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_read.h"
#include "engine/scene/type_info.h"

namespace Qd {

class Animatable;

namespace Fp {

class ModelComponent {
public:
    ModelComponent();
    virtual ~ModelComponent();
    ModelComponent(const ModelComponent&) = delete;
    ModelComponent& operator=(const ModelComponent&) = delete;

    // Adds what the component offers to the table's lists.
    virtual void registerDependents(ObjectTable& table) {}
    // The pass after a model was read that binds stored positions.
    virtual void bindToTable(ObjectTable& table) {}

    const TypeInfo* typeInfo() const { return m_typeInfo; }
    u32 typeId() const;

    // The typed read of the family; null for id 0.
    static ModelComponent* readTyped(InputStream& in, ObjectTable& table);
    static ModelComponent* createById(u32 typeId);

protected:
    const TypeInfo* m_typeInfo;
};

// A collection of elements read by count. Typed collections read each
// element through Element::readTyped (a type id ahead of it, 0 for none) and
// pass both passes on to their elements; plain ones construct each element
// empty and let it read its record (Element::read), and register every
// element as an animatable. The concrete collections derive from it with
// their type record.
template <class Element, bool Typed> class ModelComponentCollection : public ModelComponent {
public:
    DynamicArray<Element*> items;

    void read(InputStream& in, ObjectTable& table)
    {
        const u32 count = qdReadBoundedCount(in, Typed ? 4 : 1, "component element");
        const s32 n = static_cast<s32>(count);
        // Slots are appended as their elements arrive, so a false count
        // costs nothing before the data runs out.
        if (n < items.count())
            items.resize(n);
        s32 i = 0;
        try {
            for (; i < n; ++i) {
                if (i == items.count())
                    items.append(nullptr);
                if constexpr (Typed) {
                    items[i] = Element::readTyped(in, table);
                } else {
                    Element* e = new Element();
                    items[i] = e;
                    e->read(in, table);
                }
            }
        } catch (...) {
            // Nothing can hold the elements of a failed read yet.
            const s32 made = Typed ? i : i + 1;
            for (s32 k = 0; k < made && k < n; ++k)
                delete items[k];
            items.clear();
            throw;
        }
    }

    void registerDependents(ObjectTable& table) override
    {
        for (Element* e : items) {
            if (e == nullptr)
                continue;
            if constexpr (Typed)
                e->registerDependents(table);
            else
                table.addAnimatable(e);
        }
    }
    void bindToTable(ObjectTable& table) override
    {
        if constexpr (Typed) {
            for (Element* e : items) {
                if (e != nullptr)
                    e->bindToTable(table);
            }
        }
    }

    // Position of the element (first match); absent is a load error.
    s32 indexOf(const Element* e) const
    {
        const s32 i = ObjectTable::find(items, e);
        if (i < 0)
            throw SceneLoadError("element is not in its model component");
        return i;
    }
    // A position read from a file; outside the collection is a load error.
    Element* at(u32 index) const
    {
        if (index >= static_cast<u32>(items.count()))
            throw SceneLoadError("model component element index past the collection");
        return items[static_cast<s32>(index)];
    }
};

// The creator of a concrete collection C: C() then C::read.
template <class C> class ModelComponentCreator : public TypeCreator {
public:
    void* create(const TypeInfo&, InputStream& in, ObjectTable* table) const override
    {
        C* c = new C();
        try {
            c->read(in, *table);
        } catch (...) {
            delete c;
            throw;
        }
        return static_cast<ModelComponent*>(c);
    }
    void* createEmpty(const TypeInfo&) const override { return static_cast<ModelComponent*>(new C()); }
};

// Opaque byte blobs (effect materials keep their shader programs here).
struct RawBlob {
    u8* data = nullptr;
    s32 size = 0;
};

class RawCollection : public ModelComponent {
public:
    RawCollection();
    ~RawCollection() override;

    void read(InputStream& in, ObjectTable& table);
    // The position of an equal blob (same size and bytes), else a copy
    // appended.
    s32 addBlob(const void* data, s32 size);

    DynamicArray<RawBlob> blobs;
};

const TypeCreator& qdRawCollectionCreator();

} // namespace Fp
} // namespace Qd
