/*
 * Gives surfaces and renderables their default behaviour. Surfaces pass device-object calls on to
 * their material if it is a drawing one. Renderables look up surfaces by material name and bring
 * their local sphere into world space through the node's matrix.
 */
#include "engine/scene/renderable.h"

#include <cstring>

#include "engine/core/exception.h"
#include "engine/core/geometry.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/space.h"
#include "engine/scene/type_info.h"

namespace Qd::Fp {

void RenderableSurface::createDeviceObjects(RenderDevice& device, bool flag)
{
    if (DrawMaterial* m = qdDrawMaterial(getMaterial()))
        m->createDeviceObjects(device, flag);
}

void RenderableSurface::releaseDeviceObjects(RenderDevice& device)
{
    if (DrawMaterial* m = qdDrawMaterial(getMaterial()))
        m->releaseDeviceObjects(device);
}

RenderableSurface* Renderable::findSurfaceByMaterialName(const char* name, s32 length) const
{
    const s32 n = getSurfaceCount();
    if (n < 1)
        throw SceneLoadError("findSurfaceByMaterialName on a renderable without surfaces");
    for (s32 i = 0; i < n; ++i) {
        RenderableSurface* s = getSurface(i);
        DrawMaterial* m = qdDrawMaterial(s->getMaterial());
        // A surface without a drawing material keeps length 0 and a null name, so it matches only
        // a null name of length 0.
        s32 ml = 0;
        const char* mn = m != nullptr ? m->materialName(ml) : nullptr;
        // Lengths are compared first so that memcmp never runs past the end of the shorter name.
        if (ml != length)
            continue;
        if ((mn == nullptr) != (name == nullptr))
            continue;
        if (length == 0 || mn == nullptr || std::memcmp(mn, name, static_cast<size_t>(length)) == 0)
            return getSurface(i);
    }
    throw SceneLoadError("no surface carries the material " + std::string(name != nullptr ? name : "", name != nullptr ? static_cast<size_t>(length) : 0));
}

void Renderable::getWorldBoundingSphere(Space& node, float out[4])
{
    float local[4];
    getBoundingSphere(local);
    const Matrix_float& w = node.getWorldMatrix();
    BoundingSphere s{{local[0], local[1], local[2]}, local[3]}, t;
    qdTransformSphere(w, s, t);
    out[0] = t.centre.x;
    out[1] = t.centre.y;
    out[2] = t.centre.z;
    // A negative radius marks an empty sphere, so it is passed on unchanged instead of the
    // transformed value.
    out[3] = local[3] < 0 ? local[3] : t.radius;
}

s32 Renderable::getRenderTransform(Space& node, Matrix_float& out)
{
    out = node.getWorldMatrix();
    return out.isMirrored() ? 4 : 0;
}

} // namespace Qd::Fp
