/*
 * Wraps the particle effects of a model as emitters the physics can drive. bind() collects them
 * from the node list, and the calls made on a link go on to its node or that node's emitter.
 */
#include "table/scene/model_particles.h"

#include "engine/scene/effects/effect_element.h"
#include "engine/scene/effects/particle_emitter.h"

#include <cstring>

namespace Qd::Fp {

ParticleEmitterLink::ParticleEmitterLink(EffectElement_ParticleEmitter& node)
    : m_node(node), m_name(node.name.data() ? std::string(node.name.data(), node.name.length()) : std::string())
{
}

void ParticleEmitterLink::advance(float h) { m_node.process(h); }

void ParticleEmitterLink::simulate(const Matrix_float& transform, float h) { m_node.emitter().simulate(transform, h); }

void ParticleEmitterLink::rewind() { m_node.emitter().reset(); }

// Only the emission flag changes; the emitter's other flags are kept.
void ParticleEmitterLink::setExternallyDriven(bool driven)
{
    Fp::ParticleEmitter& e = m_node.emitter();
    if (driven)
        e.flags |= Fp::ParticleEmitter::kEmissionOff;
    else
        e.flags &= ~Fp::ParticleEmitter::kEmissionOff;
}

void ParticleService::bind(const DynamicArray<Space*>& nodes)
{
    // Rebinding destroys the old links, so pointers taken from emitters() or find() before it are
    // no longer valid.
    m_links.clear();
    m_pointers.clear();
    for (Space* s : nodes)
        if (auto* e = dynamic_cast<EffectElement_ParticleEmitter*>(s))
            m_links.push_back(std::make_unique<ParticleEmitterLink>(*e));
    for (auto& l : m_links)
        m_pointers.push_back(l.get());
}

ParticleEmitterLink* ParticleService::find(const char* name) const
{
    // The first link of a name wins. A null name is compared as an empty one and so finds the
    // first unnamed effect.
    for (const auto& l : m_links)
        if (std::strcmp(l->name(), name ? name : "") == 0)
            return l.get();
    return nullptr;
}

} // namespace Qd::Fp
