/*
 * Runs integer and floating-point numbers, plain and ranged, through named calls and checks the
 * stored value, the emitted signals and their order. Many tests write Number, Min or Max directly
 * to set up a start state without signals, then call one operation. The fixture class loads a new
 * engine for each test, and its accessors cast the objects found by name unchecked, so the fixture
 * must give them these types. Reset and snapshot tests also require silence in the trace.
 */
#include "tests/blocks/blocks_test_support.h"

#include "logic/blocks/ranged_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
std::string& trace() { return BlockTrace::instance().text; }
constexpr Qd::s64 Lowest = std::numeric_limits<Qd::s64>::min();
constexpr Qd::s64 Highest = std::numeric_limits<Qd::s64>::max();

struct Numbers : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(loadFixture(e, "numbers.py")); }
    BlocksEngine e;
    IntNumber* n() { return static_cast<IntNumber*>(e.findObject("n")); }
    FloatNumber* f() { return static_cast<FloatNumber*>(e.findObject("f")); }
    IntRangedNumber* r() { return static_cast<IntRangedNumber*>(e.findObject("r")); }
    FloatRangedNumber* fr() { return static_cast<FloatRangedNumber*>(e.findObject("fr")); }
};
} // namespace

TEST_F(Numbers, AssignmentSignalsAndTests) {
    callInt(e, "n", "set", 5);
    callInt(e, "n", "set", 7);
    callInt(e, "n", "test", 3);
    callInt(e, "n", "test", 7);
    callInt(e, "n", "div", 0);
    callInt(e, "n", "mod", 0);
    call(e, "n", "get");
    // The number starts at 5, so setting 5 gives "setted" alone, while 7 also brings "old" and
    // "changed". Each test reports the larger and the smaller of the two values. The zero divisors
    // and "get" leave no line here.
    EXPECT_EQ(trace(), "0 setted 5\n"
                       "0 old 5\n0 setted 7\n0 changed 7\n"
                       "0 notEquals void\n0 Number_above_N void\n0 max 7\n0 min 3\n"
                       "0 equals void\n0 max 7\n0 min 7\n");
}

TEST_F(Numbers, UnsetNumberEmitsNoOld) {
    callInt(e, "n", "set", Highest);
    trace().clear();
    callInt(e, "n", "add", 1); // wraps to the unset marker
    // The number now holds the lowest 64-bit value, which counts as unset, so this change has no
    // "old" line.
    callInt(e, "n", "set", 1);
    EXPECT_EQ(trace(), "0 old 9223372036854775807\n0 setted -9223372036854775808\n0 changed -9223372036854775808\n"
                       "0 setted 1\n0 changed 1\n");
}

TEST_F(Numbers, IntegerArithmeticWrapsAndIgnoresZeroDivisors) {
    struct Case {
        Qd::s64 start;
        const char* op;
        Qd::s64 arg;
        Qd::s64 want;
    };
    // The wanted "mod" results are the number minus its truncated quotient: 7 - 7/3 = 5, -7 - (-3)
    // = -4 and 6 - 1 = 5. Powers pass through float, so 16777217 comes back as 16777216, and
    // results beyond 64 bits, such as 10 to the 19th, or infinite ones become Lowest.
    const Case cases[] = {
        {7, "mod", 3, 5},           {-7, "mod", 2, -4},          {6, "mod", 6, 5},
        {7, "div", 2, 3},           {-7, "div", 2, -3},          {5, "div", 0, 5},
        {5, "mod", 0, 5},           {Lowest, "div", -1, Lowest}, {Lowest, "mod", -1, 0},
        {Lowest, "mul", -1, Lowest}, {Highest, "add", 1, Lowest}, {Lowest, "sub", 1, Highest},
        {2, "pow", 10, 1024},       {2, "pow", -1, 0},           {0, "pow", -1, Lowest},
        {10, "pow", 19, Lowest},    {-1, "pow", 3, -1},          {16777217, "pow", 1, 16777216},
    };
    for (const Case& c : cases) {
        // Written directly so that no case depends on the result of the one before.
        n()->Number = c.start;
        callInt(e, "n", c.op, c.arg);
        EXPECT_EQ(n()->Number, c.want) << c.start << " " << c.op << " " << c.arg;
    }
    // The first step reaches the unset marker, and the second wraps from it to the top instead of
    // stopping there.
    n()->Number = Lowest + 1;
    call(e, "n", "dec1");
    call(e, "n", "dec1");
    EXPECT_EQ(n()->Number, Highest);
}

TEST_F(Numbers, FloatArithmeticAndState) {
    // The number starts at 7, and as with integers the quotient is taken away: 7 - 7/2 = 3.5.
    // Negative zero as a divisor is ignored like zero.
    callFloat(e, "f", "mod", 2.0f);
    EXPECT_EQ(f()->Number, 3.5f);
    callFloat(e, "f", "div", -0.0f);
    EXPECT_EQ(f()->Number, 3.5f);
    callFloat(e, "f", "pow", 2.0f);
    EXPECT_EQ(f()->Number, 12.25f);
    trace().clear();
    float nan = std::numeric_limits<float>::quiet_NaN();
    callFloat(e, "f", "set", nan);
    callFloat(e, "f", "set", nan); // NaN always counts as a change
    EXPECT_EQ(trace(), "0 f.setted nan\n0 f.setted nan\n");
    struct Case {
        float value;
        Qd::s32 state;
    };
    // Halves round away from zero, so -2.5 gives -3. A value outside 32 bits, such as 3e9, and NaN
    // both give INT32_MIN.
    for (Case c : {Case{-2.5f, -3}, Case{2.5f, 3}, Case{0.49f, 0}, Case{3e9f, INT32_MIN}, Case{nan, INT32_MIN}}) {
        f()->Number = c.value;
        EXPECT_EQ(f()->getStateInt(), c.state) << c.value;
    }
    // This is 2^32 + 1: the integer state keeps the low 32 bits, which are 1, and the float state
    // keeps the whole value.
    n()->Number = 4294967297LL;
    EXPECT_EQ(n()->getStateInt(), 1);
    EXPECT_EQ(n()->getStateFloat(), 4294967297.0);
}

TEST_F(Numbers, ResetRestoresTheActivationValueSilently) {
    callInt(e, "n", "set", 42);
    callFloat(e, "f", "set", 1.0f);
    trace().clear();
    e.resetPass();
    EXPECT_EQ(n()->Number, 5);
    EXPECT_EQ(f()->Number, 7.0f);
    EXPECT_EQ(trace(), "");
}

TEST_F(Numbers, RangedClampingAndBounds) {
    callInt(e, "r", "set", 12);
    callInt(e, "r", "set", 12);
    callInt(e, "r", "add", 5);
    callInt(e, "r", "set", 10);
    callInt(e, "r", "set", -3);
    callInt(e, "r", "setMaxValue", 8); // 0 inside: nothing
    callInt(e, "r", "set", 5);
    callInt(e, "r", "setMaxValue", 3);
    callInt(e, "r", "setMinValue", 20);
    EXPECT_EQ(r()->Min, 20);
    EXPECT_EQ(r()->Max, 20);
    // The range is 0 to 10 and the start is 5. A second 12 and the add of 5 find the number
    // already at 10, so they give "overflow" alone; a plain 10 gives "setted" alone. Lowering Max
    // to 3 pulls 5 down, and raising Min to 20 lifts Max with it, so the range never inverts here.
    EXPECT_EQ(trace(), "0 r.old 5\n0 r.setted 10\n0 r.changed 10\n0 overflow void\n"
                       "0 overflow void\n"
                       "0 overflow void\n"
                       "0 r.setted 10\n"
                       "0 r.old 10\n0 r.setted 0\n0 r.changed 0\n0 underflow void\n"
                       "0 r.old 0\n0 r.setted 5\n0 r.changed 5\n"
                       "0 r.old 5\n0 r.setted 3\n0 r.changed 3\n0 overflow void\n"
                       "0 r.old 3\n0 r.setted 20\n0 r.changed 20\n0 underflow void\n");
    trace().clear();
    e.resetPass();
    EXPECT_EQ(r()->Min, 0);
    EXPECT_EQ(r()->Max, 10);
    EXPECT_EQ(r()->Number, 5);
    EXPECT_EQ(trace(), "");
}

TEST_F(Numbers, InvertedRangeFromDataStaysFinite) {
    r()->Min = 10;
    r()->Max = 0;
    callInt(e, "r", "set", 5);
    // With the bounds swapped Max wins: 5 ends at 0, not at 10.
    EXPECT_EQ(r()->Number, 0);
    fr()->Min = 1.0f;
    fr()->Max = 0.0f;
    callFloat(e, "fr", "set", 0.5f);
    EXPECT_EQ(fr()->Number, 0.0f);
    call(e, "fr", "setDifferentRandom");
    call(e, "r", "setDifferentRandom");
}

TEST_F(Numbers, RandomValuesStayInTheRange) {
    r()->Max = 1;
    r()->Number = 0;
    for (int i = 0; i < 20; ++i) {
        call(e, "r", "setDifferentRandom");
        // With two values in the range the different one is forced, so the number alternates 1, 0,
        // 1 and so on.
        EXPECT_EQ(r()->Number, 1 - (i % 2 == 0 ? 0 : 1)) << i;
    }
    r()->Min = r()->Max = 7;
    r()->Number = 7;
    trace().clear();
    // A range of one value has no different value, so this call is silent; "setRandom" still
    // reports "setted".
    call(e, "r", "setDifferentRandom");
    call(e, "r", "setRandom");
    EXPECT_EQ(trace(), "0 r.setted 7\n");
    for (int i = 0; i < 100; ++i) {
        call(e, "fr", "setRandom");
        EXPECT_GE(fr()->Number, 0.0f);
        // The upper bound is exclusive for floats.
        EXPECT_LT(fr()->Number, 1.0f);
    }
    r()->Min = Lowest;
    r()->Max = Highest; // the full 64-bit range: the count is 2^64 - 1
    call(e, "r", "setRandom");
}

TEST_F(Numbers, SnapshotRoundTripAndHotseatSkip) {
    callInt(e, "n", "set", -12);
    callFloat(e, "f", "set", 0.25f);
    // Moves Max off its start value of 10, so the snapshot has a changed bound to carry.
    callInt(e, "r", "setMaxValue", 8);
    std::string before = n()->toText() + f()->toText() + r()->toText() + fr()->toText();
    DataBufferStream out(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out));
    n()->Number = 1;
    f()->Number = 2.0f;
    r()->Max = 99;
    r()->Number = 50;
    trace().clear();
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(n()->toText() + f()->toText() + r()->toText() + fr()->toText(), before);
    EXPECT_EQ(trace(), ""); // restoring emits nothing

    n()->skipHotseat = true;
    e.hotseat = true;
    DataBufferStream out2(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out2));
    n()->Number = 77;
    DataBufferStream in2(out2.buffer);
    ASSERT_TRUE(e.restoreLogicState(in2));
    // The save held -12; the number marked to be skipped keeps 77.
    EXPECT_EQ(n()->Number, 77);
}
