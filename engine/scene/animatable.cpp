/*
 * Supplies the fallback side of the animation target interface. The base version of each value
 * setter ignores its arguments and passes its own name to one routine, which prints it with the
 * target's kind and aborts. A target class overrides the setters it supports, so control arrives
 * here only for the others.
 */
#include "engine/scene/animatable.h"

#include <cstdio>
#include <cstdlib>

namespace Qd {

const char* qdAnimatableSetterName(AnimatableSetter setter) {
    switch (setter) {
    case AnimatableSetter::Matrix: return "setMatrix";
    case AnimatableSetter::ScaleBy: return "scaleBy";
    case AnimatableSetter::Rotation: return "setRotation";
    case AnimatableSetter::Point3: return "setPoint3";
    case AnimatableSetter::Float: return "setFloat";
    case AnimatableSetter::Bool: return "setBool";
    case AnimatableSetter::RotationMatrix: return "setRotationMatrix";
    case AnimatableSetter::Matrix3x4: return "setMatrix3x4";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Leaving out a
    // default case lets a compiler warn when a new enumerator has no name.
    return "?";
}

// Names the target by kind only: a name is an interned text without a
// terminator, and some targets (skeletons) have none to give.
void Animatable::unsupportedSetter(const char* setter) const {
    std::fprintf(stderr, "animation: %s is not a property kind of a target of kind %d; the binding did not check it\n",
                 setter, static_cast<int>(animatableKind()));
    // The function is declared [[noreturn]], so control must not run off its end.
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
