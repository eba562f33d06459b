// Maths blocks: every operation of each family against its second operand,
// the undefined cases, and the lowest 64-bit value.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/maths.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {
// This value has no positive counterpart in 64 bits, so its absolute value and its quotient by -1
// do not fit. The cases below expect both to wrap back to the same value.
constexpr Qd::s64 Lowest = std::numeric_limits<Qd::s64>::min();

// Sets the second operand where the block keeps it, in its own constant or in the number it is
// linked to, then makes one call. A MathINT without a number is called all the same, which the
// "loose" case needs. Clearing the trace first leaves only the output of this call in the result.
std::string intCall(GLEngine& e, const char* object, Qd::s64 c, const char* fn, Qd::s64 x) {
    GLTarget* o = e.findObject(object);
    if (auto* b = dynamic_cast<BaseMathINT*>(o))
        b->constant = c;
    else if (auto* m = dynamic_cast<MathINT*>(o); m && m->number)
        m->number->Number = c;
    delayTrace().clear();
    callInt(e, object, fn, x);
    return delayTrace();
}

// Works like intCall, but a MathFLOAT passed here must have its number linked, since it is written
// without a check.
std::string floatCall(GLEngine& e, const char* object, float c, const char* fn, float x) {
    GLTarget* o = e.findObject(object);
    if (auto* b = dynamic_cast<BaseMathFLOAT*>(o))
        b->constant = c;
    else if (auto* m = dynamic_cast<MathFLOAT*>(o))
        m->number->Number = c;
    delayTrace().clear();
    callFloat(e, object, fn, x);
    return delayTrace();
}
} // namespace

TEST(DelayMaths, IntegerFamilies) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_maths.py"));
    struct Case {
        const char* object;
        // The second operand. Plain functions compute x op c and the inv_ ones c op x: with c = 3
        // and x = 10, sub gives 7 and inv_sub gives -7.
        Qd::s64 c;
        const char* fn;
        Qd::s64 x;
        const char* result; // "out" value, or the signal's name
    };
    // The divisor decides about divisionByZero: c for div and mod, x for inv_div and inv_mod, so 0
    // / 5 is still 0. The remainder takes the sign of the dividend, and sums and products wrap at
    // 64 bits. Powers behave differently: the expected values fit adding 0.5 and cutting off the
    // fraction, so 2 to the power -1 gives 1 and -8 gives -7. Powers from 2^31 up come out as
    // -2147483648.
    const Case cases[] = {
        {"bi", 3, "add", 10, "13"},
        {"bi", 3, "sub", 10, "7"},
        {"bi", 3, "inv_sub", 10, "-7"},
        {"bi", 3, "mul", 10, "30"},
        {"bi", 3, "div", 10, "3"},
        {"bi", 3, "inv_div", 10, "0"},
        {"bi", 3, "mod", -10, "-1"},
        {"bi", 3, "inv_mod", 10, "3"},
        {"bi", 0, "div", 5, "divisionByZero"},
        {"bi", 0, "inv_div", 5, "0"},
        {"bi", 0, "inv_div", 0, "divisionByZero"},
        {"bi", 0, "mod", 5, "divisionByZero"},
        {"bi", 5, "inv_mod", 0, "divisionByZero"},
        {"bi", -1, "div", Lowest, "-9223372036854775808"},
        {"bi", -1, "mod", Lowest, "0"},
        {"bi", 0, "abs", Lowest, "-9223372036854775808"},
        {"bi", 0, "abs", -4, "4"},
        {"bi", 1, "add", std::numeric_limits<Qd::s64>::max(), "-9223372036854775808"},
        {"bi", 2, "mul", Lowest, "0"},
        {"bi", 10, "pow", 2, "1024"},
        {"bi", -1, "pow", 2, "1"},
        {"bi", -1, "pow", 0, "-2147483648"},
        {"bi", 31, "pow", 2, "-2147483648"},
        {"bi", 3, "pow", -2, "-7"},
        {"bi", 2, "inv_pow", 62, "-2147483648"},
        {"bi", 2, "inv_pow", 3, "8"},
        {"ci", 3, "sub", 10, "7"},
        {"ci", 3, "inv_div", 10, "0"},
        {"mi", 4, "mul", 3, "12"},
        {"mi", 0, "div", 3, "divisionByZero"},
        {"mi", -5, "abs", -6, "6"},
    };
    for (const Case& k : cases) {
        // A first letter of "d" is enough to spot the signal, as the other results are numbers.
        // The leading 0 is the frame, since no frame is run here.
        std::string want = std::string("0 ") + (k.result[0] == 'd' ? "divisionByZero void" : std::string("out ") + k.result) +
                           "\n";
        EXPECT_EQ(intCall(e, k.object, k.c, k.fn, k.x), want) << k.object << " " << k.c << " " << k.fn << " " << k.x;
    }
    // No number: the call is ignored; Math blocks have no power functions.
    EXPECT_EQ(intCall(e, "loose", 0, "add", 1), "");
    // A negative index means that the type has no function of that name.
    EXPECT_LT(e.findObject("mi")->findFunction(GLStr::fromText("pow")), 0);
}

TEST(DelayMaths, FloatFamilies) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_maths.py"));
    struct Case {
        const char* object;
        float c;
        const char* fn;
        float x;
        const char* result;
    };
    // log_const takes c as the base, so base 2 of 8 is 3. A zero argument or a negative base
    // raises unknownOperation, while base 1 gives inf, because its logarithm is 0. Negative zero
    // counts as a zero divisor. The fractions used are exact in binary, so the results can be
    // compared as text.
    const Case cases[] = {
        {"bf", 2.0f, "log_const", 8.0f, "3"},
        {"bf", 2.0f, "log_const", 0.0f, "unknownOperation"},
        {"bf", -2.0f, "log_const", 8.0f, "unknownOperation"},
        {"bf", 1.0f, "log_const", 8.0f, "inf"},
        {"bf", 2.5f, "mod", -7.0f, "-2"},
        {"bf", 2.5f, "inv_mod", 1.0f, "0.5"},
        {"bf", 0.0f, "div", 1.0f, "divisionByZero"},
        {"bf", -0.0f, "mod", 1.0f, "divisionByZero"},
        {"bf", 3.0f, "inv_div", 0.0f, "divisionByZero"},
        {"bf", 2.0f, "pow", 3.0f, "9"},
        {"bf", 2.0f, "inv_pow", 3.0f, "8"},
        {"bf", 0.5f, "pow", -8.0f, "nan"},
        {"bf", 0.0f, "abs", -1.5f, "1.5"},
        {"bf", 0.25f, "sub", 1.0f, "0.75"},
        {"cf", 4.0f, "mul", 0.5f, "2"},
        {"mf", 4.0f, "inv_sub", 1.0f, "3"},
        {"mf", 0.0f, "div", 1.0f, "divisionByZero"},
        {"mf", 0.0f, "abs", -2.5f, "2.5"}, // registered on every family; emits |x|
    };
    for (const Case& k : cases) {
        std::string r = k.result;
        std::string want =
            "0 " + (r == "divisionByZero" || r == "unknownOperation" ? r + " void" : "out " + r) + "\n";
        std::string got = floatCall(e, k.object, k.c, k.fn, k.x);
        // The sign printed for a NaN varies between platforms, so both spellings pass.
        if (r == "nan")
            EXPECT_TRUE(got == "0 out nan\n" || got == "0 out -nan\n") << got;
        else
            EXPECT_EQ(got, want) << k.object << " " << k.c << " " << k.fn << " " << k.x;
    }
}
