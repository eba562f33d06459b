// Registration of the sound logic types, and the sound player behind the
// physics' contact sounds.
#pragma once
#include "physics/services.h"

class GLTypeRegistrar;

void glRegisterSoundTypes(GLTypeRegistrar& registrar);

// The physics world's sound service over the sound player.
class PlayerSoundService : public Physics::SoundService {
public:
    Physics::SoundInstance* playPositionedCategory1(int sampleId, float volume,
                                                    const Qd::Point3_float& position) override;
    void positionVoice(Physics::SoundInstance* instance, const Qd::Point3_float& position) override;
    void stopInstance(Physics::SoundInstance* instance) override;
    void releaseInstance(Physics::SoundInstance* instance) override;
    void setFade(Physics::SoundInstance* instance, float targetVolume, float rate, bool stopAtFadeEnd) override;
    // The player's records carry no pitch: the rolling sound keeps its rate.
    void setPitch(Physics::SoundInstance*, float) override {}
    int sampleIdOf(const Physics::SoundInstance* instance) const override;
};
