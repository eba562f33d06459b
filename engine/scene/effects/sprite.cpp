/*
 * Draws a flat textured rectangle and wraps it in an effect element that can be read from a
 * stream, cloned and collected. The element holds its sprite by value and registers the sprite's
 * address as its renderable, so that pointer has to be cleared before the sprite is destroyed.
 * Render lists receive the node, not the sprite. Each sprite holds its own counted reference to
 * its material.
 */
#include "engine/scene/effects/sprite.h"

#include "engine/io/input_stream.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/material.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"
#include "os/gpu/gpu_device.h"

#include <cmath>

namespace Qd::Fp {

Sprite3D::~Sprite3D() { qdReleaseShared(material); }

void Sprite3D::setMaterial(Material* m)
{
    // Adding before releasing keeps the material alive when m is the one already held. Null just
    // drops the old material.
    if (m)
        m->addReference();
    if (material)
        material->release();
    material = m;
}

void Sprite3D::vertices(const Matrix_float& world, float w, float h, SpriteVertex out[4])
{
    // The x-axis scale sizes both directions: a row length of 2 with width 3 and height 1 gives s
    // = 1, so x runs from -3 to 3 and y from -1 to 1.
    const float s = 0.5f * world.getRow(0).length();
    const float x = s * w, y = s * h;
    // Strip order: the two lower corners, then the two upper ones, with the texture's v = 1 along
    // the lower edge.
    const float corners[4][4] = {{-x, -y, 0, 1}, {x, -y, 1, 1}, {-x, y, 0, 0}, {x, y, 1, 0}};
    for (int i = 0; i < 4; ++i)
        out[i] = {{corners[i][0], corners[i][1], 0.0f}, {0.0f, 0.0f, -1.0f}, {corners[i][2], corners[i][3]}};
}

void Sprite3D::draw(RenderContext& context, void*, const RenderTransforms&, u32)
{
    GpuDevice* gpu = context.device().direct();
    if (!gpu)
        return;
    SpriteVertex v[4];
    vertices(context.world(), width, height, v);
    // The render context's quad layout with the unit texture coordinates
    // the sprite needs whatever texture is bound.
    context.uploadTransforms();
    if (gpu->setFvf(RenderContext::kQuadFvf) != GpuResult::Ok)
        return;
    gpu->drawPrimitiveUp(GpuPrimitive::TriangleStrip, 2, v, sizeof(SpriteVertex));
}

void Sprite3D::addToRenderList(Space& node, void* list) { static_cast<RenderList*>(list)->addRenderable(&node); }

void Sprite3D::removeFromRenderList(Space& node, void* list)
{
    static_cast<RenderList*>(list)->removeRenderable(&node);
}

void Sprite3D::removeSurface(s32) { throw SceneLoadError("removeSurface on a sprite"); }

void Sprite3D::getWorldBoundingSphere(Space&, float*) { throw SceneLoadError("getWorldBoundingSphere on a sprite"); }

EffectElement_Sprite3D::EffectElement_Sprite3D()
{
    m_typeInfo = &qdSceneType(SceneType::EffectElement_Sprite3D);
    setRenderable(&sprite);
}

EffectElement_Sprite3D::EffectElement_Sprite3D(InputStream& in, ObjectTable& table) : EffectElement(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::EffectElement_Sprite3D);
    setRenderable(&sprite);
    u32 index = 0;
    if (!in.tryReadUInt32(index) || !in.tryReadUInt32(sprite.width) || !in.tryReadUInt32(sprite.height)) {
        // When a constructor throws, this class's destructor does not run, but the sprite and then
        // the base are still destroyed. Each failure path therefore detaches the sprite first.
        setRenderable(nullptr);
        throw SceneLoadError("short read of a sprite");
    }
    if (!std::isfinite(sprite.width) || !std::isfinite(sprite.height)) {
        setRenderable(nullptr);
        throw SceneLoadError("a sprite's size is not finite");
    }
    // The index is unsigned, so one test covers the range: with 3 materials, positions 0 to 2
    // pass.
    if (index >= static_cast<u32>(table.materials.count())) {
        setRenderable(nullptr);
        throw SceneLoadError("a sprite's material position is past the model's materials");
    }
    sprite.setMaterial(table.materials[static_cast<s32>(index)]);
}

EffectElement_Sprite3D::~EffectElement_Sprite3D() { setRenderable(nullptr); }

Space* EffectElement_Sprite3D::clone(u32 copyFlags, ObjectTable&, ObjectTable&) const
{
    // The default constructor points the new node at its own embedded sprite, so the renderable
    // pointer must not be copied from this one.
    auto* n = new EffectElement_Sprite3D();
    copyTransformable(*n, copyFlags);
    n->sprite.setMaterial(sprite.material);
    n->sprite.width = sprite.width;
    n->sprite.height = sprite.height;
    return n;
}

s32 EffectElement_Sprite3D::collect(ObjectTable& table)
{
    // The node's own position is the result; whatever the material's collect returns is dropped.
    const s32 position = Transformable::collect(table);
    if (sprite.material)
        sprite.material->collect(table);
    return position;
}

const TypeCreator& qdSpriteEffectCreator()
{
    static const SceneNodeCreator<Space, EffectElement_Sprite3D> creator;
    return creator;
}

} // namespace Qd::Fp
