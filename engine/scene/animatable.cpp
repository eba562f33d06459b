#include "engine/scene/animatable.h"

#include <cstdio>
#include <cstdlib>

namespace Qd {

void Animatable::unsupportedSetter(const char* setter) const {
    const char* name = animatableName();
    std::fprintf(stderr, "animation: %s is not a property kind of \"%s\" (kind %d); the animation does not match its model\n",
                 setter, name ? name : "", static_cast<int>(animatableKind()));
    std::abort();
}

void Animatable::setMatrix(s32, const float*) { unsupportedSetter("setMatrix"); }
void Animatable::scaleBy(s32, const float*) { unsupportedSetter("scaleBy"); }
void Animatable::setRotation(s32, const Quaternion_float&) { unsupportedSetter("setRotation"); }
void Animatable::setPoint3(s32, const float*) { unsupportedSetter("setPoint3"); }
void Animatable::setFloat(s32, float) { unsupportedSetter("setFloat"); }
void Animatable::setBool(s32, u8) { unsupportedSetter("setBool"); }
void Animatable::setRotationMatrix(s32, const float*) { unsupportedSetter("setRotationMatrix"); }
void Animatable::setMatrix3x4(s32, const float*) { unsupportedSetter("setMatrix3x4"); }

} // namespace Qd
