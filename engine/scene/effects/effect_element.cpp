/*
 * Gives a particle emitter its place in the scene graph and carries it through loading, playback
 * and copying. Loading reads the node and the emitter's record; force fields are only list
 * positions at that point, and resolveReferences later turns them into pointers and runs the first
 * prewarm. From then on process steps the emitter at the node's world matrix. Copying also takes
 * two steps: clone picks a shared or an own emitter, then remapAfterCopy points an own emitter at
 * the copied fields.
 */
#include "engine/scene/effects/effect_element.h"

#include "engine/io/input_stream.h"
#include "engine/scene/draw_material.h"
#include "engine/scene/effects/emitter_shape.h"
#include "engine/scene/effects/force_field.h"
#include "engine/scene/effects/marker_nodes.h"
#include "engine/scene/effects/particle_emitter.h"
#include "engine/scene/effects/scene_shader.h"
#include "engine/scene/effects/sprite.h"
#include "engine/scene/material.h"
#include "engine/scene/model/static_mesh.h"
#include "engine/scene/object_table.h"
#include "engine/scene/scene_types.h"

#include <string>

namespace Qd::Fp {

EffectElement_ParticleEmitter::EffectElement_ParticleEmitter()
{
    m_typeInfo = &qdSceneType(SceneType::EffectElement_ParticleEmitter);
    auto* e = new ParticleEmitter();
    setRenderable(e);
    // Drops the reference held since new; the node's renderable slot keeps the emitter alive.
    e->release();
}

EffectElement_ParticleEmitter::EffectElement_ParticleEmitter(InputStream& in, ObjectTable& table)
    : EffectElement(in, table)
{
    m_typeInfo = &qdSceneType(SceneType::EffectElement_ParticleEmitter);
    auto* e = new ParticleEmitter();
    setRenderable(e);
    e->release();
    ParticleEmitterReadContext context;
    context.materialCount = static_cast<u32>(table.materials.count());
    if (auto* meshes = dynamic_cast<MeshCollection*>(table.findComponentOrNull(0xB001)))
        context.meshCount = static_cast<u32>(meshes->items.count());
    // Force-field positions are not checked against a count here; resolveReferences tests each one
    // against the finished table.
    context.transformableCount = ParticleEmitterReadContext::kFieldsCheckedLater;
    context.table = &table;
    if (!e->read(in, context))
        throw SceneLoadError("a particle emitter record is short or holds a refused value");
}

// The cast is unchecked: it holds because the constructors and clone attach nothing but a
// ParticleEmitter.
ParticleEmitter& EffectElement_ParticleEmitter::emitter() const { return *static_cast<ParticleEmitter*>(renderable()); }

void EffectElement_ParticleEmitter::prewarm() { emitter().prewarm(getWorldMatrix(), true); }

void EffectElement_ParticleEmitter::restart()
{
    emitter().reset();
    prewarm();
}

void EffectElement_ParticleEmitter::process(float dt) { emitter().simulate(getWorldMatrix(), dt); }

Space* EffectElement_ParticleEmitter::clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const
{
    auto* n = new EffectElement_ParticleEmitter();
    copyTransformable(*n, copyFlags);
    ParticleEmitter& from = emitter();
    // Sharing replaces the empty emitter the constructor made. m_ownCopy stays false, which makes
    // remapAfterCopy leave the shared fields alone.
    if (!(copyFlags & 4u)) {
        n->setRenderable(&from);
        return n;
    }
    ParticleEmitter& to = n->emitter();
    to.copyFrom(from);
    n->m_ownCopy = true;
    Material* m = from.getMaterial();
    // All ones includes bit 4, so this case gets past the test above. When no clone comes back,
    // the emitter keeps the material it had after copyFrom.
    if (copyFlags == 0xFFFFFFFFu) {
        DrawMaterial* dm = qdDrawMaterial(m);
        if (Material* c = dm ? dm->cloneMaterial() : nullptr) {
            to.setMaterial(c);
            c->release();
        }
        return n;
    }
    // Relies on both tables listing their materials in the same order: a material at position 2 of
    // the source is replaced by the copy's number 2.
    const s32 at = ObjectTable::find(source.materials, m);
    if (at >= 0 && at < copy.materials.count())
        to.setMaterial(copy.materials[at]);
    return n;
}

s32 EffectElement_ParticleEmitter::collect(ObjectTable& table)
{
    const s32 position = Transformable::collect(table);
    emitter().collectObjects(table);
    return position;
}

void EffectElement_ParticleEmitter::resolveReferences(ObjectTable& table)
{
    Transformable::resolveReferences(table);
    ParticleEmitter& e = emitter();
    // Starting from an empty list lets a second call rebuild the fields instead of doubling them.
    e.forceFields.clear();
    for (u32 p : e.forceFieldPositions) {
        // With five transformables, positions 0 to 4 pass and 5 throws.
        if (p >= static_cast<u32>(table.transformables.count()))
            throw SceneLoadError("force-field position " + std::to_string(p) + " is past the model's transformables");
        auto* field = dynamic_cast<ForceField*>(table.transformables[static_cast<s32>(p)]);
        if (!field)
            throw SceneLoadError("force-field position " + std::to_string(p) + " names a node that is no force field");
        e.forceFields.push_back(field);
    }
    prewarm();
}

void EffectElement_ParticleEmitter::remapAfterCopy(ObjectTable& source, ObjectTable& copy)
{
    if (!m_ownCopy)
        return;
    for (ForceField*& f : emitter().forceFields) {
        // A field that is not in the source's list, or has no force field at that position in the
        // copy, keeps its old pointer.
        const s32 at = ObjectTable::find(source.spaces, static_cast<Space*>(f));
        if (at < 0 || at >= copy.spaces.count())
            continue;
        if (auto* c = dynamic_cast<ForceField*>(copy.spaces[at]))
            f = c;
    }
}

void qdCollectProcessables(const DynamicArray<Space*>& nodes, DynamicArray<Processable*>& out)
{
    for (Space* s : nodes) {
        // Processable is a base separate from Space, so only a dynamic cast can cross over; nodes
        // without it give null. The search in out also skips entries the caller had put there
        // before.
        auto* p = dynamic_cast<Processable*>(s);
        if (p && ObjectTable::find(out, p) < 0)
            out.append(p);
    }
}

const TypeCreator& qdParticleEffectCreator()
{
    // Built on the first call and kept for the rest of the run, so the reference given to the type
    // table stays valid.
    static const SceneNodeCreator<Space, EffectElement_ParticleEmitter> creator;
    return creator;
}

void qdAttachEffectTypes()
{
    qdAttachParticleShapeTypes();
    qdAttachMarkerNodeTypes();
    qdAttachSceneShaderTypes();
    qdAttachSceneCreator(SceneType::EffectElement_ParticleEmitter, qdParticleEffectCreator());
    qdAttachSceneCreator(SceneType::EffectElement_Sprite3D, qdSpriteEffectCreator());
    qdAttachSceneCreator(SceneType::ForceField_Constant, qdConstantForceFieldCreator());
    qdAttachSceneCreator(SceneType::ForceField_PointQuadraticDecay, qdQuadraticForceFieldCreator());
    qdAttachSceneCreator(SceneType::ForceField_PointExponentialDecay, qdExponentialForceFieldCreator());
}

} // namespace Qd::Fp
