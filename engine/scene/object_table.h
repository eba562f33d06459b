// The index of one model's objects: the reading context of a model file
// (objects name each other by position in it), the collector of a loaded or
// copied model's objects, and the map between a model and its copy. A table
// belongs to the thread that builds it.
#pragma once
#include "engine/core/array.h"
#include "engine/core/string.h"
#include "engine/core/types.h"

namespace Qd {

class Animatable;
class InputStream;
class Material;

namespace Fp {

class Space;
class Transformable;
class Renderable;
class RenderableSurface;
class ModelComponent;

class ObjectTable {
public:
    ObjectTable() = default;
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;
    // Deletes the components, releases the material references.
    ~ObjectTable();

    // ---- Lists. add: the position when present, else appended; indexOf:
    // the position, absent is a load error; find: the position or -1.
    s32 addSpace(Space* node) { return addUnique(spaces, node); }
    s32 addTransformable(Transformable* node) { return addUnique(transformables, node); }
    s32 addRenderable(Renderable* r) { return addUnique(renderables, r); }
    s32 addSurface(RenderableSurface* s) { return addUnique(surfaces, s); }
    s32 addTextureIndex(s32 index) { return addUnique(textureIndices, index); }
    s32 addAnimatable(Animatable* a) { return addUnique(animatables, a); }
    // Takes a reference to an appended material.
    s32 addMaterial(Material* m);

    s32 indexOfSpace(const Space* node) const { return indexOf(spaces, node, "node"); }
    s32 indexOfTransformable(const Transformable* node) const { return indexOf(transformables, node, "transformable"); }
    s32 indexOfRenderable(const Renderable* r) const { return indexOf(renderables, r, "renderable"); }
    s32 indexOfSurface(const RenderableSurface* s) const { return indexOf(surfaces, s, "surface"); }
    s32 indexOfTextureIndex(s32 index) const { return indexOf(textureIndices, index, "texture index"); }
    s32 indexOfMaterial(const Material* m) const { return indexOf(materials, m, "material"); }
    s32 indexOfAnimatable(const Animatable* a) const { return indexOf(animatables, a, "animatable"); }

    template <class T, class U> static s32 find(const DynamicArray<T>& list, const U& value)
    {
        for (s32 i = 0; i < list.count(); ++i) {
            if (list[i] == value)
                return i;
        }
        return -1;
    }

    // ---- Positions read from a file, checked against their lists: a
    // position outside is a load error.
    Space* spaceAt(u32 index) const { return at(spaces, index, "node"); }
    Material* materialAt(u32 index) const { return at(materials, index, "material"); }
    ModelComponent* componentAt(u32 index) const { return at(components, index, "component"); }

    // ---- Components. component: the first of the type id, else a new empty
    // one of the family's type, appended. findComponent: none is a load error;
    // findComponentOrNull: none gives null. addComponent: a second component
    // of one type id is refused.
    ModelComponent* component(u32 typeId);
    ModelComponent* findComponent(u32 typeId) const;
    ModelComponent* findComponentOrNull(u32 typeId) const;
    void addComponent(ModelComponent* c);

    // ---- Reading, before the node tree. Counts are bounded by the bytes the
    // stream still holds (every entry takes at least its 4-byte type id).
    void readMaterials(InputStream& in);
    void readComponents(InputStream& in);

    // ---- Names.
    // Everything up to and including the last '/', '|' or '\'.
    void setBaseNameFromModelName(PureString modelName);
    // The base name followed by the name, unless the base is empty, the name
    // is absolute or the name holds a '|'.
    String resolveResourceName(PureString name) const;

    // ---- Roll-back of a failed node read: the lists a node enters while
    // it is read go back to their lengths before it.
    struct ReadMark {
        s32 spaces;
        s32 transformables;
    };
    ReadMark readMark() const { return {spaces.count(), transformables.count()}; }
    void rollBack(const ReadMark& mark);

    DynamicArray<Space*> spaces;
    DynamicArray<Transformable*> transformables;
    DynamicArray<Renderable*> renderables;
    DynamicArray<ModelComponent*> components; // owned
    DynamicArray<RenderableSurface*> surfaces;
    DynamicArray<s32> textureIndices;
    DynamicArray<Material*> materials; // one reference each, entries may be null
    DynamicArray<Animatable*> animatables;
    String baseName;

private:
    template <class T, class U> static s32 addUnique(DynamicArray<T>& list, const U& value)
    {
        const s32 i = find(list, value);
        if (i >= 0)
            return i;
        list.append(value);
        return list.count() - 1;
    }
    template <class T, class U> static s32 indexOf(const DynamicArray<T>& list, const U& value, const char* what)
    {
        const s32 i = find(list, value);
        if (i < 0)
            notListed(what);
        return i;
    }
    template <class T> static T at(const DynamicArray<T>& list, u32 index, const char* what)
    {
        if (index >= static_cast<u32>(list.count()))
            badIndex(what, index, list.count());
        return list[static_cast<s32>(index)];
    }
    [[noreturn]] static void notListed(const char* what);
    [[noreturn]] static void badIndex(const char* what, u32 index, s32 count);
};

// True when the text is longer than one character with ':' second, or starts
// with '\'.
bool qdIsAbsolutePath(PureString text);

} // namespace Fp
} // namespace Qd
