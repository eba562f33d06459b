#pragma once
// The target side of animation: channels write their values into scene
// nodes, skeletons, materials, emitters, scene shaders and morph modifiers
// through these setters. A property handle is an int32 only the target class
// interprets (an offset, a joint index times 4 plus a component, 16 for a
// node's visibility).
//
// A class implements exactly the setters its properties' value types need
// and answers hasProperty for them; the binding connects a channel only to
// properties the target has (refusing the track otherwise), so a default
// setter being reached means a binding that skipped the check: it stops the
// program.
#include "engine/core/types.h"

namespace Qd {

struct Quaternion_float;

// The value setters, one per kind of property.
enum class AnimatableSetter : u8 {
    Matrix,
    ScaleBy,
    Rotation,
    Point3,
    Float,
    Bool,
    RotationMatrix,
    Matrix3x4,
};
// The setter's name, for messages.
const char* qdAnimatableSetterName(AnimatableSetter setter);

class Animatable {
public:
    // Above kFindByNameKindFloor the object is found by kind and name; -1
    // means it is never found by name.
    static constexpr s32 kFindByNameKindFloor = 0xFFFFF;
    static constexpr s32 kSceneNodeKind = 0x200000;

    virtual ~Animatable() = default;

    virtual s32 animatableKind() const = 0;
    // An interned string, compared by pointer with a track's target name.
    virtual const char* animatableName() const = 0;
    // The object a handle really addresses; a joint redirects to its skeleton.
    virtual Animatable* resolveTarget(s32& handle) { return this; }

    virtual void setMatrix(s32 handle, const float m[16]);
    virtual void scaleBy(s32 handle, const float s[3]);
    virtual void setRotation(s32 handle, const Quaternion_float& q);
    virtual void setPoint3(s32 handle, const float p[3]);
    virtual void setFloat(s32 handle, float value);
    virtual void setBool(s32 handle, u8 value);
    virtual void setRotationMatrix(s32 handle, const float m[16]);
    virtual void setMatrix3x4(s32 handle, const float m[12]);
    virtual void reservedHook(s32 argument) {}

    // Whether the setter at this handle writes a property of this object
    // (after resolveTarget): none by default.
    virtual bool hasProperty(AnimatableSetter setter, s32 handle) const { return false; }

protected:
    // The fatal default of every setter: names the setter and the target.
    [[noreturn]] void unsupportedSetter(const char* setter) const;
};

} // namespace Qd
