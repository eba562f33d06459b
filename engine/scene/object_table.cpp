/*
 * Keeps one model's object lists, whose positions are the names that file records use for each
 * other. Materials and components are read ahead of the node tree, and a null entry still takes
 * its slot so that later positions stay right. Lookups by type id walk the component list and skip
 * those nulls. Taking an entry out of the middle of a list would shift the positions after it.
 */
#include "engine/scene/object_table.h"

#include <string>

#include "engine/io/input_stream.h"
#include "engine/scene/material.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model_component.h"
#include "engine/scene/scene_types.h"

namespace Qd::Fp {

ObjectTable::~ObjectTable()
{
    // Null entries need no test here, since deleting a null pointer does nothing.
    for (ModelComponent* c : components)
        delete c;
    for (Material* m : materials) {
        if (m != nullptr)
            m->release();
    }
}

void ObjectTable::notListed(const char* what)
{
    throw SceneLoadError(std::string("the ") + what + " is not in the object table");
}

void ObjectTable::badIndex(const char* what, u32 index, s32 count)
{
    throw SceneLoadError(std::string(what) + " index " + std::to_string(index) + " is past the " +
                         std::to_string(count) + " of the model");
}

s32 ObjectTable::addMaterial(Material* m)
{
    const s32 i = find(materials, m);
    if (i >= 0)
        return i;
    // Only an appended material takes a reference. One already listed keeps its count, which
    // matches the single release in the destructor.
    if (m != nullptr)
        m->addReference();
    materials.append(m);
    return materials.count() - 1;
}

ModelComponent* ObjectTable::findComponentOrNull(u32 typeId) const
{
    for (ModelComponent* c : components) {
        if (c != nullptr && c->typeId() == typeId)
            return c;
    }
    return nullptr;
}

ModelComponent* ObjectTable::findComponent(u32 typeId) const
{
    ModelComponent* c = findComponentOrNull(typeId);
    if (c == nullptr)
        throw SceneLoadError("the model holds no component of type id " + std::to_string(typeId));
    return c;
}

ModelComponent* ObjectTable::component(u32 typeId)
{
    if (ModelComponent* c = findComponentOrNull(typeId))
        return c;
    ModelComponent* c = ModelComponent::createById(typeId);
    components.append(c);
    return c;
}

void ObjectTable::addComponent(ModelComponent* c)
{
    // The check comes before the append, so when it throws the table has not taken the component
    // and will not delete it.
    if (findComponentOrNull(c->typeId()) != nullptr)
        throw SceneLoadError("a second model component of type id " + std::to_string(c->typeId()));
    components.append(c);
}

void ObjectTable::readMaterials(InputStream& in)
{
    const s32 n = static_cast<s32>(qdReadBoundedCount(in, 4, "material"));
    // Entries past the new count are released before the resize drops their pointers: going from 5
    // to 3 releases entries 3 and 4.
    for (s32 i = n; i < materials.count(); ++i) {
        if (materials[i] != nullptr)
            materials[i]->release();
    }
    if (n < materials.count())
        materials.resize(n);
    for (s32 i = 0; i < n; ++i) {
        if (i == materials.count())
            materials.append(nullptr);
        // The new material's first reference is the table's.
        Material* m = Material::readTyped(in, *this);
        // The old entry stays in its slot until the new material has been read, so after a failed
        // read the destructor still releases it.
        if (materials[i] != nullptr)
            materials[i]->release();
        materials[i] = m;
        if (m != nullptr)
            MaterialRegistry::global().insert(m);
    }
}

void ObjectTable::readComponents(InputStream& in)
{
    const s32 n = static_cast<s32>(qdReadBoundedCount(in, 4, "component"));
    for (s32 i = 0; i < n; ++i)
        components.append(ModelComponent::readTyped(in, *this));
}

void ObjectTable::setBaseNameFromModelName(PureString modelName)
{
    s32 end = 0;
    for (s32 i = 0; i < modelName.length; ++i) {
        const char c = modelName.data[i];
        // The last separator wins: "a/b/c.x" ends at 4 and gives "a/b/", while a name without a
        // separator gives an empty base.
        if (c == '/' || c == '|' || c == '\\')
            end = i + 1;
    }
    baseName = String(PureString(modelName.data, end));
}

bool qdIsAbsolutePath(PureString text)
{
    return (text.length > 1 && text.data[1] == ':') || (text.length > 0 && text.data[0] == '\\');
}

String ObjectTable::resolveResourceName(PureString name) const
{
    bool hasBar = false;
    for (s32 i = 0; i < name.length; ++i)
        hasBar = hasBar || name.data[i] == '|';
    if (baseName.length == 0 || qdIsAbsolutePath(name) || hasBar)
        return String(name);
    std::string joined(baseName.data, static_cast<size_t>(baseName.length));
    joined.append(name.data, static_cast<size_t>(name.length));
    return String(PureString(joined.data(), static_cast<s32>(joined.size())));
}

void ObjectTable::rollBack(const ReadMark& mark)
{
    // Lists are only cut, never grown, and the dropped nodes are not deleted here.
    if (spaces.count() > mark.spaces)
        spaces.resize(mark.spaces);
    if (transformables.count() > mark.transformables)
        transformables.resize(mark.transformables);
}

} // namespace Qd::Fp
