/*
 * Supplies the defaults of the material base: sameState matches nothing, so sort groups are shared
 * only by kinds that override it, and typed reads start at Material.
 */
#include "engine/scene/material.h"

#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"

namespace Qd {

Material::Material() : m_typeInfo(&qdSceneType(SceneType::Material)) {}
Material::~Material() = default;

bool Material::sameState(const Material& other) const { return false; }

void Material::collect(Fp::ObjectTable& table) { table.addMaterial(this); }

Material* Material::readTyped(InputStream& in, Fp::ObjectTable& table)
{
    return static_cast<Material*>(qdReadTyped(qdSceneType(SceneType::Material), in, &table));
}

} // namespace Qd
