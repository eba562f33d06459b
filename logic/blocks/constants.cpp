/*
 * Sends stored constants on request and computes scaled sines and cosines. One macro generates the
 * constant blocks, each with a get that emits its field and a getType that registers the field,
 * the trigger and the signal. SinusBox follows the same pattern written out in full. In both,
 * getType stores the signal index that the emitting methods need, so it has to run before them.
 */
#include "logic/blocks/constants.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

#include <cmath>

// Default is a statement run inside getType that refers to the local provider as p, so that name
// must stay. #Member makes the field's name the property name, so renaming a field renames its
// property. ValueType has to match what Emit sends.
#define KV_CONST_TYPE(Class, Member, Provider, Default, ValueType, Emit)                         \
    Qd::s32 Class::sigNumber = -1;                                                               \
    void Class::get() { Emit(this, sigNumber, Member); }                                         \
    const GLTypeDescriptor* Class::getType() {                                                   \
        static GLTypeDescriptor record;                                                          \
        static Qd::u8 built = 0;                                                                 \
        static Provider p;                                                                       \
        if (!built) {                                                                            \
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());                        \
            b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions); \
            Default;                                                                             \
            b.property(#Member, &p, &glSetField<&Class::Member>, &glGetField<&Class::Member>,    \
                       GLFlagsSaved);                                                            \
            b.function("get", "void", &glCall<&Class::get>);                                     \
            sigNumber = b.signal("number", ValueType);                                           \
            b.publish();                                                                         \
        }                                                                                        \
        return &record;                                                                          \
    }

KV_CONST_TYPE(ConstBOOL, Const, GLBoolPVP, p.setDefault(false), "bool", glSignalBool)
KV_CONST_TYPE(ConstINT, Const, GLInt64PVP, p.setDefault(0), "Qd::s64", glSignalInt)
KV_CONST_TYPE(ConstFLOAT, Const, GLFloatPVP, p.setDefault(0.0f), "float", glSignalFloat)
KV_CONST_TYPE(ConstSTRING, Const, GLUcs2PVP, p.setDefaultText(nullptr), "GLUcs2", glSignalString)
KV_CONST_TYPE(IntConst, Number, GLInt64PVP, p.setDefault(0), "Qd::s64", glSignalInt)

#undef KV_CONST_TYPE

// ---- SinusBox

Qd::s32 SinusBox::sigOutput = -1;

// The sine takes the angle rounded to float, the cosine the unrounded one.
void SinusBox::sin(const float* x) {
    // With scale 2, offset 1 and x = 3 the angle is 7 radians.
    float a = static_cast<float>(static_cast<double>(input_scale) * *x + input_offset);
    double s = std::sin(static_cast<double>(a));
    // The sine is scaled and shifted in double and rounded to float once, at the end.
    glSignalFloat(this, sigOutput, static_cast<float>(s * output_scale + output_offset));
}

void SinusBox::cos(const float* x) {
    // Staying in double means that sin and cos can work from slightly different angles for the
    // same x.
    double a = static_cast<double>(input_scale) * *x + input_offset;
    glSignalFloat(this, sigOutput, static_cast<float>(std::cos(a) * output_scale + output_offset));
}

const GLTypeDescriptor* SinusBox::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // One provider per property, each holding its own default. Scales of 1 and offsets of 0 leave
    // the plain function of x.
    static GLFloatPVP inScaleP, inOffsetP, outScaleP, outOffsetP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("SinusBox").factory(&glFactory<SinusBox>).abstract(false).versions(0, GLAllVersions);
        inScaleP.setDefault(1.0f);
        inOffsetP.setDefault(0.0f);
        outScaleP.setDefault(1.0f);
        outOffsetP.setDefault(0.0f);
        b.property("input_scale", &inScaleP, &glSetField<&SinusBox::input_scale>,
                   &glGetField<&SinusBox::input_scale>, GLFlagsSaved);
        b.property("input_offset", &inOffsetP, &glSetField<&SinusBox::input_offset>,
                   &glGetField<&SinusBox::input_offset>, GLFlagsSaved);
        b.property("output_scale", &outScaleP, &glSetField<&SinusBox::output_scale>,
                   &glGetField<&SinusBox::output_scale>, GLFlagsSaved);
        b.property("output_offset", &outOffsetP, &glSetField<&SinusBox::output_offset>,
                   &glGetField<&SinusBox::output_offset>, GLFlagsSaved);
        b.function("sin", "float", &glCall<&SinusBox::sin>);
        b.function("cos", "float", &glCall<&SinusBox::cos>);
        // Both functions share this one output, so the signal does not tell which of them was
        // called.
        sigOutput = b.signal("output", "float");
        b.publish();
    }
    return &record;
}
