// The emitter as the render list sees it: its renderable answers, its device
// objects and its draw.
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/effects/particle_quads.h"
#include "engine/scene/frustum.h"
#include "engine/scene/model/render_list.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/space.h"

namespace Qd::Fp {

namespace {

// Emitters are never culled by bounds: the nearest float to 10^15.
constexpr float kUnboundedRadius = 1e15f;

SurfaceDeviceRecord* recordOf(RenderDevice& device, s32 slot)
{
    SurfaceTable& t = device.surfaceTable();
    return slot >= 0 && static_cast<size_t>(slot) < t.size() ? &t[static_cast<size_t>(slot)] : nullptr;
}

} // namespace

// Entered whether or not particles are alive: render lists are filled once
// per model, and the temporary list that makes a model's device objects must
// reach an emitter that has not emitted yet. Without particles it reports
// itself outside the view, so it costs no draw call.
void ParticleEmitter::addToRenderList(Space& node, void* list) { static_cast<RenderList*>(list)->addRenderable(&node); }

void ParticleEmitter::removeFromRenderList(Space& node, void* list)
{
    static_cast<RenderList*>(list)->removeRenderable(&node);
}

void ParticleEmitter::getBoundingSphere(float out[4]) const
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = kUnboundedRadius;
}

s32 ParticleEmitter::getRenderTransform(Space& node, Matrix_float& out)
{
    if (flags & kLocalSpace)
        out = node.getWorldMatrix();
    else
        out = Matrix_float::identity();
    return 0;
}

void ParticleEmitter::createDeviceObjects(RenderDevice& device, bool flag)
{
    qdGeometrySlotLock().lock();
    qdAppendSurfaceSlots(qdSurfaceSlotCount(), device.surfaceTable());
    qdGeometrySlotLock().unlock();
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->createDeviceObjects(device, flag);
    for (Renderable* mesh : meshes)
        if (mesh)
            for (s32 i = 0; i < mesh->getSurfaceCount(); ++i)
                mesh->getSurface(i)->createDeviceObjects(device, flag);
    m_currentBuffer = 0;
    SurfaceDeviceRecord* record = recordOf(device, m_slot);
    GpuDevice* gpu = device.direct();
    // A failed create leaves the record empty; the draw then skips.
    if (record && gpu)
        ParticleDeviceRecord::create(*record, *gpu, capacity());
}

void ParticleEmitter::releaseDeviceObjects(RenderDevice& device)
{
    if (DrawMaterial* m = qdDrawMaterial(m_material))
        m->releaseDeviceObjects(device);
    for (Renderable* mesh : meshes)
        if (mesh)
            for (s32 i = 0; i < mesh->getSurfaceCount(); ++i)
                mesh->getSurface(i)->releaseDeviceObjects(device);
    if (SurfaceDeviceRecord* record = recordOf(device, m_slot))
        ParticleDeviceRecord::release(*record);
}

void ParticleEmitter::draw(RenderContext& context, void* passState, const RenderTransforms& transforms, u32 drawFlags)
{
    if (liveCount <= 0)
        return;
    RenderDevice& device = context.device();
    if (kind() == 2) {
        Renderable* mesh = meshes.empty() ? nullptr : meshes.front();
        if (!mesh)
            return;
        const Frustum* frustum = context.frustum();
        RenderTransforms t;
        for (s32 i = 0; i < liveCount; ++i) {
            t.world = qdParticleMeshMatrix(*this, particles[static_cast<size_t>(i)]);
            t.worldView.multiply(t.world, context.view());
            const s32 visibility = frustum ? mesh->classifyInView(*frustum, t.worldView) & 3 : 1;
            if (visibility == 0)
                continue;
            t.worldViewProjection.multiply(t.worldView, context.projection());
            for (s32 j = 0; j < mesh->getSurfaceCount(); ++j)
                mesh->getSurface(j)->draw(context, passState, t, (static_cast<u32>(visibility) << 16) | drawFlags);
        }
        return;
    }
    SurfaceDeviceRecord* record = recordOf(device, m_slot);
    GpuDevice* gpu = device.direct();
    if (!record || !gpu)
        return;
    DrawMaterial* material = qdDrawMaterial(m_material);
    ParticleDeviceRecord::drawQuads(*record, m_currentBuffer, *gpu, device.quadIndexBuffer(), *this, transforms.world,
                                    context.cameraWorld(), device.rotation, [&] {
                                        if (material)
                                            material->apply(context, passState, transforms, drawFlags);
                                    });
}

} // namespace Qd::Fp
