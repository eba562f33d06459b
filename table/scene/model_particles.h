// A model's side of the physics' particle calls: each particle effect of a
// ball model offered to the physics as an emitter it can drive. A driven
// emitter has its emission switched off; the physics switches it on around
// the one step it runs at a contact, so the model's own processing only ages
// and moves the particles already out.
#pragma once
#include "engine/core/array.h"
#include "physics/services.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd::Fp {

class EffectElement_ParticleEmitter;
class Space;

class ParticleEmitterLink final : public Physics::ParticleEmitter {
public:
    explicit ParticleEmitterLink(EffectElement_ParticleEmitter& node);
    // The node's name, empty for an unnamed node.
    const char* name() const override { return m_name.c_str(); }
    void advance(float h) override;
    void simulate(const Matrix_float& transform, float h) override;
    void rewind() override;
    void setExternallyDriven(bool driven) override;

    EffectElement_ParticleEmitter& node() const { return m_node; }

private:
    EffectElement_ParticleEmitter& m_node;
    std::string m_name;
};

// The particle effects of one model in pre-order, as the physics binds them
// to a ball (Physics::BallModelBinding takes emitters() and count()).
class ParticleService {
public:
    // Replaces the links with the effects among nodes (a model's node list,
    // which is in pre-order). The nodes must outlive the service's use.
    void bind(const DynamicArray<Space*>& nodes);
    Physics::ParticleEmitter* const* emitters() const { return m_pointers.data(); }
    s32 count() const { return static_cast<s32>(m_pointers.size()); }
    // The link of the effect node of that name, or null.
    ParticleEmitterLink* find(const char* name) const;

private:
    std::vector<std::unique_ptr<ParticleEmitterLink>> m_links;
    std::vector<Physics::ParticleEmitter*> m_pointers;
};

} // namespace Qd::Fp
