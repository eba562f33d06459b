/*
 * Reads a state holder's value on "test", compares it with a limit and emits the outcome. A value
 * off the limit gives "under" or "over" first, and one of "equals" and "notEquals" always follows.
 * Template flags choose between integer and float reading and between signals with and without a
 * value. The signal ids are filled in by build, which each concrete class reaches through its
 * getType, so that has to run before a test can emit.
 */
#include "logic/blocks/variable_tester.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

template <typename L, bool F, bool P>
Qd::s32 GLVariableTester<L, F, P>::sigUnder = -1;
template <typename L, bool F, bool P>
Qd::s32 GLVariableTester<L, F, P>::sigOver = -1;
template <typename L, bool F, bool P>
Qd::s32 GLVariableTester<L, F, P>::sigEquals = -1;
template <typename L, bool F, bool P>
Qd::s32 GLVariableTester<L, F, P>::sigNotEquals = -1;

template <typename L, bool FloatState, bool PassValue>
void GLVariableTester<L, FloatState, PassValue>::test() {
    // Without a holder there is nothing to read: the test does nothing.
    if (!Number)
        return;
    // Picks the signal form at compile time: the INT variants send the state as an integer, the
    // VOID variants drop v.
    auto send = [&](Qd::s32 signal, Qd::s64 v) {
        if constexpr (PassValue)
            glSignalInt(this, signal, v);
        else
            glSignalVoid(this, signal);
    };
    if constexpr (!FloatState) {
        Qd::s64 s = static_cast<Qd::s64>(Number->getStateInt());
        // Copied once, so a receiver of "under" or "over" that calls setLimit does not affect the
        // equality check of the same test.
        L l = limit;
        if (s < l)
            send(sigUnder, s);
        else if (s > l)
            send(sigOver, s);
        send(s == l ? sigEquals : sigNotEquals, s);
    } else {
        // The order is decided in double, the equality below in float. With a limit of 0.1f, a
        // state of 0.1 in double lies slightly under it but rounds to the same float, so both
        // "under" and "equals" are emitted. A NaN gives only "notEquals".
        double x = Number->getStateFloat();
        L l = limit;
        if (x < l)
            send(sigUnder, glTruncToInt64(x));
        else if (x > l)
            send(sigOver, glTruncToInt64(x));
        float rounded = static_cast<float>(x);
        send(rounded == l ? sigEquals : sigNotEquals, glTruncToInt64(rounded));
    }
}

template <typename L, bool FloatState, bool PassValue>
const GLTypeDescriptor* GLVariableTester<L, FloatState, PassValue>::build(GLTypeDescriptor& record, Qd::u8& built,
                                                                          const char* name, GLFactory factory) {
    using LimitProvider = std::conditional_t<FloatState, GLFloatPVP, GLInt64PVP>;
    static GLObjectPVPStateHolder numberP;
    static LimitProvider limitP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name(name).factory(factory).abstract(false).versions(0, GLAllVersions);
        numberP.setDefault(nullptr);
        limitP.setDefault(0);
        const char* limitType = FloatState ? "float" : "Qd::s64";
        const char* out = PassValue ? "Qd::s64" : "void";
        b.property("Number", &numberP, &glSetField<&GLVariableTester::Number>,
                   &glGetField<&GLVariableTester::Number>, GLFlagsSaved);
        b.property("limit", &limitP, &glSetField<&GLVariableTester::limit>, &glGetField<&GLVariableTester::limit>,
                   GLFlagsSaved);
        b.function("setLimit", limitType, &glCall<&GLVariableTester::setLimit>);
        b.function("test", "void", &glCall<&GLVariableTester::test>);
        sigUnder = b.signal("under", out);
        sigOver = b.signal("over", out);
        sigEquals = b.signal("equals", out);
        sigNotEquals = b.signal("notEquals", out);
        b.publish();
    }
    return &record;
}

#define KV_TESTER_TYPE(Class)                                                 \
    const GLTypeDescriptor* Class::getType() {                                \
        static GLTypeDescriptor record;                                       \
        static Qd::u8 built = 0;                                              \
        return build(record, built, #Class, &glFactory<Class>);               \
    }

KV_TESTER_TYPE(VariableTesterINT_INT)
KV_TESTER_TYPE(VariableTesterINT_VOID)
KV_TESTER_TYPE(VariableTesterFLOAT_INT)
KV_TESTER_TYPE(VariableTesterFLOAT_VOID)

#undef KV_TESTER_TYPE
