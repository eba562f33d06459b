// What the physics needs of the scene, particle and sound services, as narrow
// interfaces: the scene and sound subsystems implement them, tests use doubles.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/vector.h"

namespace Physics {

// A scene node: world matrix refreshed on demand, local matrix written by the
// physics (row vectors, translation in row 3).
class SceneNode {
public:
    virtual ~SceneNode() = default;
    // The world matrix, refreshed first when stale.
    virtual const Qd::Matrix_float& getWorldMatrix() = 0;
    virtual const Qd::Matrix_float& getLocalMatrix() = 0;
    // Replaces the local matrix and marks the node changed.
    virtual void setLocalMatrix(const Qd::Matrix_float& m) = 0;
    virtual void setWorldMatrix(const Qd::Matrix_float& m) = 0;
    virtual bool isVisible() const = 0;
    // Changes the visibility and marks the change.
    virtual void setVisible(bool visible) = 0;
};

// A particle emitter of a ball model.
class ParticleEmitter {
public:
    virtual ~ParticleEmitter() = default;
    // Node name; empty for an unnamed node.
    virtual const char* name() const = 0;
    // Advances by h at the emitter's own node transform.
    virtual void advance(float h) = 0;
    // Advances by h at the given transform.
    virtual void simulate(const Qd::Matrix_float& transform, float h) = 0;
    // Back to the start of its particle state.
    virtual void rewind() = 0;
    virtual void setExternallyDriven(bool driven) = 0;
};

// A playing sound, owned by the sound service and held by reference.
struct SoundInstance;

// The positioned-sound calls of the physics' contact sounds.
class SoundService {
public:
    virtual ~SoundService() = default;
    // Plays in sound category 1; a held reference, or null.
    virtual SoundInstance* playPositionedCategory1(int sampleId, float volume, const Qd::Point3_float& position) = 0;
    virtual void positionVoice(SoundInstance* instance, const Qd::Point3_float& position) = 0;
    // Stops the voice and marks the instance stopped.
    virtual void stopInstance(SoundInstance* instance) = 0;
    // Drops the reference.
    virtual void releaseInstance(SoundInstance* instance) = 0;
    virtual void setFade(SoundInstance* instance, float targetVolume, float rate, bool stopAtFadeEnd) = 0;
    virtual void setPitch(SoundInstance* instance, float pitch) = 0;
    virtual int sampleIdOf(const SoundInstance* instance) const = 0;
};

} // namespace Physics
