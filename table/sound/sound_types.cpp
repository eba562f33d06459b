/*
 * Adds the sound logic types to a registrar by their type getters, in the array's order, passing
 * over a getter the registrar already contains, so registering twice does not add a type again.
 */
#include "table/sound/sound_types.h"

#include "logic/core/type_map.h"
#include "table/sound/sound_logic.h"

void glRegisterSoundTypes(GLTypeRegistrar& registrar) {
    const GLTypeGetter getters[] = {
        &SampleBase::getType,
        &Sample::getType,
        &DirectPositionedSoundBase::getType,
        &VoiceOver::getType,
        &DirectPositionedSound::getType,
        &SampleInterface::getType,
        &GrouppedSampleInterface::getType,
        &PositionedPlay::getType,
        &GLSfxInstance::getType,
        &JukeBox::getType,
    };
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
