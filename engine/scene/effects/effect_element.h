// Effect elements: the scene-node kinds that carry visual effects inside a
// model. The particle kind is its emitter's place in the scene (its world
// matrix is the emitter's transform) and holds the emitter as its attached
// renderable. The model's owner steps every processable of the model once per
// update and restarts them when play starts again.
#pragma once
#include "engine/core/array.h"
#include "engine/scene/transformable.h"

namespace Qd {
class TypeCreator;
}

namespace Qd::Fp {

class ParticleEmitter;

class Processable {
public:
    virtual ~Processable() = default;
    virtual void processableHook() {}
    virtual void restart() = 0;
    virtual void process(float dt) = 0;
    virtual void update(float dt) { process(dt); }
};

// The common base; a model file holds only concrete kinds (the base's
// creator creates nothing).
class EffectElement : public Transformable {
protected:
    EffectElement() = default;
    EffectElement(InputStream& in, ObjectTable& table) : Transformable(in, table) {}
};

class EffectElement_ParticleEmitter final : public EffectElement, public Processable {
public:
    // A node with a new, empty emitter.
    EffectElement_ParticleEmitter();
    // The transformable record, then the emitter's record with the material
    // and mesh indices checked and resolved through the table. A refused
    // emitter record is a load error. The prewarm waits for
    // resolveReferences, when the force fields are in place.
    EffectElement_ParticleEmitter(InputStream& in, ObjectTable& table);

    ParticleEmitter& emitter() const;

    // ---- Processable.
    // The emitter back to its start (seed, time, particles), then prewarmed.
    void restart() override;
    // One step of the emitter at the node's world matrix.
    void process(float dt) override;
    // Runs the emitter through its prewarm time at the node's world matrix.
    void prewarm();

    // ---- Node operations.
    // Without copy flag 4 the copy shares the emitter. With it the copy gets
    // its own: the material cloned for copy flags of all ones, otherwise the
    // copy table's material at the source material's position (the source's
    // own when that table lacks it). The copy's force fields stay those of
    // the source until remapAfterCopy.
    Space* clone(u32 copyFlags, ObjectTable& source, ObjectTable& copy) const override;
    // The transformable's collect, then the emitter's material and meshes.
    s32 collect(ObjectTable& table) override;
    // The constraints, then each force-field position of the record becomes
    // the force field at that position of the table's transformable list
    // (past the list, or a node that is no force field: a load error); then
    // the prewarm, now with the fields acting.
    void resolveReferences(ObjectTable& table) override;
    // source and copy are the ObjectTables of a model and its copy: an own
    // emitter's force fields move to the copy's nodes at the same positions
    // of the node lists. A shared emitter keeps the source's fields, so the
    // source model is never left pointing into its copy.
    void remapAfterCopy(ObjectTable& source, ObjectTable& copy);
    void nodeHook25(void* source, void* copy) override
    {
        remapAfterCopy(*static_cast<ObjectTable*>(source), *static_cast<ObjectTable*>(copy));
    }

private:
    bool m_ownCopy = false;
};

// Appends each node of the list that is a processable, once, in list order:
// the model's processable list.
void qdCollectProcessables(const DynamicArray<Space*>& nodes, DynamicArray<Processable*>& out);

const TypeCreator& qdParticleEffectCreator();

// Attaches the creators of this library's scene types (emitter shapes,
// force fields, effect elements, marker nodes, scene shaders); before engine start, like the other
// libraries' attach calls.
void qdAttachEffectTypes();

} // namespace Qd::Fp
