/*
 * Computes one arithmetic result per call and emits it, or emits a failure signal instead. A call
 * enters through a thunk that thunkFor chose for the function's name, runs fn with the operation
 * fixed at compile time, and reaches apply, which fetches the second operand, calls glMathInt or
 * glMathFloat and signals the outcome. Those two functions touch no block state. The getType
 * functions fill a static record on first use and also store the signal numbers that apply emits,
 * so a type must be registered before its blocks can signal.
 */
#include "logic/blocks/maths.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

#include <cmath>

namespace {
// x raised to e through single precision, plus one half, truncated to 32 bits.
Qd::s64 intPower(Qd::s64 x, Qd::s64 e) {
    // The added half turns truncation into rounding for positive results: 10 to the 2 is 100, then
    // 100.5, then 100, and 2 to the -1 is 0.5, then 1. Single precision cannot hold every large
    // integer: 3 to the 16 is 43046721, but the nearest float is 43046720.
    float r = std::pow(static_cast<float>(x), static_cast<float>(e)) + 0.5f;
    return glTruncToInt32(static_cast<double>(r));
}
} // namespace

// x is the incoming value and c the block's operand. The plain operations put x on the left and
// the inverse ones swap the sides: with x 10 and c 3, sub gives 7 and inv_sub gives -7. On false,
// out is left untouched.
bool glMathInt(int op, Qd::s64 x, Qd::s64 c, Qd::s64& out) {
    switch (op) {
    case GLMathAdd:
        // The glWrap helpers replace the bare operators because signed overflow is undefined in
        // C++.
        out = glWrapAdd(c, x);
        return true;
    case GLMathSub:
        out = glWrapSub(x, c);
        return true;
    case GLMathInvSub:
        out = glWrapSub(c, x);
        return true;
    case GLMathMul:
        out = glWrapMul(c, x);
        return true;
    case GLMathDiv:
        if (c == 0)
            return false;
        out = glWrapDiv(x, c);
        return true;
    case GLMathInvDiv:
        // In the inverse forms x is the divisor, so the zero test moves from c to x.
        if (x == 0)
            return false;
        out = glWrapDiv(c, x);
        return true;
    case GLMathPow:
        out = intPower(x, c);
        return true;
    case GLMathInvPow:
        out = intPower(c, x);
        return true;
    case GLMathMod:
        if (c == 0)
            return false;
        out = glWrapRem(x, c);
        return true;
    case GLMathInvMod:
        if (x == 0)
            return false;
        out = glWrapRem(c, x);
        return true;
    // GLMathLogConst would land here too, but BaseIntOps has no entry for it.
    default: // abs; the lowest value stays itself
        out = x < 0 ? glWrapSub(0, x) : x;
        return true;
    }
}

// The zero tests match both signs of zero. A NaN divisor passes them and gives a NaN result with
// outcome 0. For outcomes 1 and 2, out is not written.
int glMathFloat(int op, float x, float c, float& out) {
    switch (op) {
    case GLMathAdd:
        out = c + x;
        return 0;
    case GLMathSub:
        out = x - c;
        return 0;
    case GLMathInvSub:
        out = c - x;
        return 0;
    case GLMathMul:
        out = c * x;
        return 0;
    case GLMathDiv:
        if (c == 0.0f)
            return 1;
        out = x / c;
        return 0;
    case GLMathInvDiv:
        if (x == 0.0f)
            return 1;
        out = c / x;
        return 0;
    case GLMathPow:
        // There is no domain test here: a negative base with a fractional exponent gives NaN,
        // which is emitted as an ordinary output.
        out = std::pow(x, c);
        return 0;
    case GLMathInvPow:
        out = std::pow(c, x);
        return 0;
    case GLMathMod:
        if (c == 0.0f)
            return 1;
        // The remainder takes the sign of the dividend: fmod(-7, 3) is -1.
        out = std::fmod(x, c);
        return 0;
    case GLMathInvMod:
        if (x == 0.0f)
            return 1;
        out = std::fmod(c, x);
        return 0;
    case GLMathLogConst:
        // Written as a negated "both positive" so that NaN is refused too; testing for c <= 0 or x
        // <= 0 would let it through.
        if (!(c > 0.0f && x > 0.0f))
            return 2;
        // The logarithm of x to base c by change of base: x 8 and c 2 give 3.
        out = static_cast<float>(std::log(static_cast<double>(x)) / std::log(static_cast<double>(c)));
        return 0;
    default:
        out = std::fabs(x);
        return 0;
    }
}

Qd::s32 GLMathIntBlock::sigOutput = -1, GLMathIntBlock::sigDivisionByZero = -1;
Qd::s32 GLMathFloatBlock::sigOutput = -1, GLMathFloatBlock::sigDivisionByZero = -1;
Qd::s32 BaseMathFLOAT::sigUnknownOperation = -1;

// Sends at most one signal per call. Without an operand it returns silently, which is not the same
// as a division by zero. r has a meaning only when glMathInt returned true.
void GLMathIntBlock::apply(int op, Qd::s64 x) {
    Qd::s64 c = 0, r = 0;
    if (!operand(c))
        return;
    if (glMathInt(op, x, c, r))
        glSignalInt(this, sigOutput, r);
    else
        glSignalVoid(this, sigDivisionByZero);
}

void GLMathFloatBlock::apply(int op, float x) {
    float c = 0.0f, r = 0.0f;
    if (!operand(c))
        return;
    // Outcome 2 comes only from the logarithm. Its signal is asked for virtually because
    // BaseMathFLOAT alone registers one; MathFLOAT leaves log_const out and so does not reach the
    // base answer of -1.
    int outcome = glMathFloat(op, x, c, r);
    if (outcome == 0)
        glSignalFloat(this, sigOutput, r);
    else if (outcome == 1)
        glSignalVoid(this, sigDivisionByZero);
    else
        glSignalVoid(this, unknownOperationSignal());
}

namespace {
struct OpName {
    const char* name;
    int op;
};
constexpr OpName BaseIntOps[] = {{"add", GLMathAdd},       {"sub", GLMathSub},         {"inv_sub", GLMathInvSub},
                                 {"mul", GLMathMul},       {"div", GLMathDiv},         {"inv_div", GLMathInvDiv},
                                 {"pow", GLMathPow},       {"inv_pow", GLMathInvPow},  {"mod", GLMathMod},
                                 {"inv_mod", GLMathInvMod}, {"abs", GLMathAbs}};

template <class C, class V>
GLMemberCall::Thunk thunkFor(int op) {
    // Turns a run-time operation into a template argument, since every operation needs a function
    // of its own to bind. A new GLMathOp needs a case here, otherwise the default would silently
    // bind its name to abs.
    switch (op) {
    case GLMathAdd: return &glCall<&C::template fn<GLMathAdd>>;
    case GLMathSub: return &glCall<&C::template fn<GLMathSub>>;
    case GLMathInvSub: return &glCall<&C::template fn<GLMathInvSub>>;
    case GLMathMul: return &glCall<&C::template fn<GLMathMul>>;
    case GLMathDiv: return &glCall<&C::template fn<GLMathDiv>>;
    case GLMathInvDiv: return &glCall<&C::template fn<GLMathInvDiv>>;
    case GLMathPow: return &glCall<&C::template fn<GLMathPow>>;
    case GLMathInvPow: return &glCall<&C::template fn<GLMathInvPow>>;
    case GLMathMod: return &glCall<&C::template fn<GLMathMod>>;
    case GLMathInvMod: return &glCall<&C::template fn<GLMathInvMod>>;
    case GLMathLogConst: return &glCall<&C::template fn<GLMathLogConst>>;
    default: return &glCall<&C::template fn<GLMathAbs>>;
    }
}

// Functions in registration order of each family.
void intFunctions(GLTypeBuilder& b, bool withPower) {
    // Without the power functions, 9 of the 11 entries are registered, which is the set MathINT
    // offers.
    for (const OpName& o : BaseIntOps) {
        if (!withPower && (o.op == GLMathPow || o.op == GLMathInvPow))
            continue;
        b.function(o.name, "Qd::s64", thunkFor<GLMathIntBlock, Qd::s64>(o.op));
    }
    // BaseMathINT and MathINT both write these statics, and the later registration wins. The two
    // types must therefore give these signals the same numbers, so keep the declaration order
    // common to both.
    GLMathIntBlock::sigOutput = b.signal("output", "Qd::s64");
    GLMathIntBlock::sigDivisionByZero = b.signal("divisionByZero", "void");
}

void floatFunctions(GLTypeBuilder& b, bool withPower) {
    // A table of its own, because log_const sits between pow and inv_pow and could not simply be
    // appended to the integer list. Without the power functions and log_const, 9 of the 12 entries
    // remain.
    static const OpName ops[] = {{"add", GLMathAdd},       {"sub", GLMathSub},         {"inv_sub", GLMathInvSub},
                                 {"mul", GLMathMul},       {"div", GLMathDiv},         {"inv_div", GLMathInvDiv},
                                 {"pow", GLMathPow},       {"log_const", GLMathLogConst}, {"inv_pow", GLMathInvPow},
                                 {"mod", GLMathMod},       {"inv_mod", GLMathInvMod},  {"abs", GLMathAbs}};
    for (const OpName& o : ops) {
        if (!withPower && (o.op == GLMathPow || o.op == GLMathInvPow || o.op == GLMathLogConst))
            continue;
        b.function(o.name, "float", thunkFor<GLMathFloatBlock, float>(o.op));
    }
    GLMathFloatBlock::sigOutput = b.signal("output", "float");
    GLMathFloatBlock::sigDivisionByZero = b.signal("divisionByZero", "void");
}

template <class C>
const GLTypeDescriptor* plainDerived(GLTypeDescriptor& record, Qd::u8& built, const GLTypeDescriptor& base,
                                     const char* name) {
    // record and built are statics of the calling getType, so each derived type has its own pair.
    // Only the name and factory are new; functions, properties and signals come from the base
    // record.
    if (!built) {
        GLTypeBuilder b(record, built, base);
        b.name(name).factory(&glFactory<C>).abstract(false).versions(0, GLAllVersions);
        b.publish();
    }
    return &record;
}
} // namespace

const GLTypeDescriptor* BaseMathINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP constP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BaseMathINT").factory(&glFactory<BaseMathINT>).abstract(false).versions(0, GLAllVersions);
        constP.setDefault(0);
        b.property("const", &constP, &glSetField<&BaseMathINT::constant>, &glGetField<&BaseMathINT::constant>,
                   GLFlagsSaved);
        intFunctions(b, true);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* BaseMathFLOAT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP constP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BaseMathFLOAT").factory(&glFactory<BaseMathFLOAT>).abstract(false).versions(0, GLAllVersions);
        constP.setDefault(0.0f);
        b.property("const", &constP, &glSetField<&BaseMathFLOAT::constant>, &glGetField<&BaseMathFLOAT::constant>,
                   GLFlagsSaved);
        floatFunctions(b, true);
        // Declared after the signals shared with MathFLOAT, so that it does not come between them
        // or ahead of them.
        sigUnknownOperation = b.signal("unknownOperation", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* ConstMathINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    // The base getType runs while the arguments are evaluated, so the base record is complete
    // before the derived one is built from it.
    return plainDerived<ConstMathINT>(record, built, *BaseMathINT::getType(), "ConstMathINT");
}

const GLTypeDescriptor* ConstMathFLOAT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    return plainDerived<ConstMathFLOAT>(record, built, *BaseMathFLOAT::getType(), "ConstMathFLOAT");
}

const GLTypeDescriptor* MathINT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPIntNumber numberP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("MathINT").factory(&glFactory<MathINT>).abstract(false).versions(0, GLAllVersions);
        // The number member starts null, and until one is assigned operand returns false and calls
        // have no effect.
        b.property("number", &numberP, &glSetField<&MathINT::number>, &glGetField<&MathINT::number>, GLFlagsSaved);
        intFunctions(b, false);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* MathFLOAT::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLObjectPVPFloatNumber numberP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("MathFLOAT").factory(&glFactory<MathFLOAT>).abstract(false).versions(0, GLAllVersions);
        b.property("number", &numberP, &glSetField<&MathFLOAT::number>, &glGetField<&MathFLOAT::number>,
                   GLFlagsSaved);
        floatFunctions(b, false);
        b.publish();
    }
    return &record;
}
