/*
 * Drives the comparison tests, the counter filter, the variable testers and the text variable
 * through calls by object name, and compares what they emit with an expected trace. Each test
 * starts from a new engine loaded from tests.py, which supplies the names and the starting limits.
 * Emissions gather in one shared trace text, so a test with several phases clears it between them.
 * Where a call cannot set up a case, the tests write the block's fields directly. State is also
 * saved, disturbed and restored to see what a snapshot keeps.
 */
#include "tests/blocks/blocks_test_support.h"

#include "logic/blocks/compare_test_blocks.h"
#include "logic/blocks/counter_filter.h"
#include "logic/blocks/number_variable.h"
#include "logic/blocks/text_variable.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
std::string& trace() { return BlockTrace::instance().text; }

struct Tests : ::testing::Test {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an engine
    // without its objects.
    void SetUp() override { ASSERT_TRUE(loadFixture(e, "tests.py")); }
    BlocksEngine e;
    // The cast is unchecked: T must be the type that tests.py gives to this name.
    template <class T>
    T* get(const char* name) {
        return static_cast<T*>(e.findObject(name));
    }
};
} // namespace

// Each value leaves through one of three outputs. NaN is neither below nor above the limit and so
// ends in "equals". Text is compared by character code: "ABC" is under "abc", and the shorter "ab"
// is under it too.
TEST_F(Tests, ComparisonTestsRouteByTheLimit) {
    for (Qd::s64 v : {4, 5, 6})
        callInt(e, "ti", "test", v);
    callFloat(e, "tf", "test", std::numeric_limits<float>::quiet_NaN());
    callFloat(e, "tf", "test", 0.5f);
    callFloat(e, "tf", "test", -0.0f);
    for (const char* t : {"ab", "abd", "abc", "ABC", ""})
        callText(e, "ts", "test", t);
    EXPECT_EQ(trace(), "0 under 4\n0 equals 5\n0 over 6\n"
                       "0 f.equals void\n0 f.under void\n0 f.under void\n"
                       "0 s.under 'ab'\n0 s.over 'abd'\n0 s.equals 'abc'\n0 s.under 'ABC'\n0 s.under ''\n");
    trace().clear();
    callInt(e, "ti", "setLimit", 100);
    e.resetPass();
    callInt(e, "ti", "test", 5); // reset restores the limit of the start
    EXPECT_EQ(trace(), "0 equals 5\n");
}

// The lowest integer is an ordinary limit here: it equals itself, and -1 is over it. The switch
// blocks, by contrast, skip a limit left at its lowest value.
TEST_F(Tests, UnsetIntegerLimitIsTheLowestValue) {
    auto* t = get<TestINT>("ti");
    t->limit = std::numeric_limits<Qd::s64>::min();
    callInt(e, "ti", "test", std::numeric_limits<Qd::s64>::min());
    callInt(e, "ti", "test", -1);
    EXPECT_EQ(trace(), "0 equals -9223372036854775808\n0 over -1\n");
}

// The counter goes up first and is then compared with the limit. By the patterns, 0 is equal, 1
// every multiple, 2 at most, 3 below, 4 above and 5 at least; an unknown code such as 9 lets
// nothing through. For multiples, limit 0 never passes and -3 acts like 3.
TEST_F(Tests, CounterFilterExpressions) {
    struct Case {
        Qd::s32 expression;
        Qd::s64 limit;
        const char* pattern; // inputs 1..9: 1 through "true"
    };
    const Case cases[] = {
        {0, 3, "001000000"}, {1, 3, "001001001"}, {2, 3, "111000000"}, {3, 3, "110000000"},
        {4, 3, "000111111"}, {5, 3, "001111111"}, {1, 0, "000000000"}, {1, -3, "001001001"},
        {9, 3, "000000000"},
    };
    auto* cf = get<CounterFilterINT>("cf");
    for (const Case& c : cases) {
        cf->expression = c.expression;
        cf->limit = c.limit;
        cf->counter = 0;
        std::string got;
        for (Qd::s64 i = 1; i <= 9; ++i) {
            trace().clear();
            // The inputs are 10 to 90, so none of them equals a counter value and the pattern can
            // only come from the count.
            callInt(e, "cf", "input", i * 10);
            got += trace().find("true") != std::string::npos ? '1' : '0';
        }
        EXPECT_EQ(got, c.pattern) << c.expression << " " << c.limit;
    }
    trace().clear();
    cf->expression = 0;
    cf->limit = 3;
    cf->counter = 2;
    callInt(e, "cf", "input", 7);
    EXPECT_EQ(trace(), "0 count 3\n0 true 7\n");
    EXPECT_EQ(cf->getStateInt(), 1);
    // The counter wraps from the highest to the lowest 32-bit value, so a long run goes on with
    // negative counts.
    cf->counter = std::numeric_limits<Qd::s32>::max();
    callInt(e, "cf", "input", 1);
    EXPECT_EQ(cf->counter, std::numeric_limits<Qd::s32>::min());
}

TEST_F(Tests, CounterFilterResetTakesTheLowBitsOfTheStartLimit) {
    BlocksEngine f;
    ASSERT_TRUE(loadFixture(f, "tests.py"));
    auto* cf = static_cast<CounterFilterINT*>(f.findObject("cf"));
    cf->limit = (Qd::s64(1) << 32) + 5;
    // The start limit is captured in onStart, so it is called again after the field was written.
    // Only 32 bits are kept: 2^32 + 5 comes back as 5, and 2^31 as the lowest negative value.
    cf->onStart();
    callInt(f, "cf", "setLimit", 77);
    call(f, "cf", "reset");
    EXPECT_EQ(cf->limit, 5);
    cf->limit = Qd::s64(1) << 31;
    cf->onStart();
    f.resetPass();
    EXPECT_EQ(cf->limit, std::numeric_limits<Qd::s32>::min());
}

// The testers hold no copy of the variable: each test reads its current state as an integer. So
// 2.75 is tested as 2, and NaN reads as the lowest 64-bit integer and fires only "notEquals".
TEST_F(Tests, VariableTestersReadTheStateAtTheTest) {
    call(e, "vi", "test"); // n holds 3
    callInt(e, "n", "set", 5);
    call(e, "vi", "test");
    callInt(e, "n", "set", (Qd::s64(1) << 32) + 7); // read as 7
    call(e, "vi", "test");
    call(e, "vf", "test"); // x holds 2.75
    callFloat(e, "x", "set", std::numeric_limits<float>::quiet_NaN());
    call(e, "vf", "test");
    call(e, "g", "getState");
    callInt(e, "n", "set", -1);
    call(e, "g", "getState");
    EXPECT_EQ(trace(), "0 v.under 3\n0 v.notEquals 3\n"
                       "0 v.equals 5\n"
                       "0 v.over 7\n0 v.notEquals 7\n"
                       "0 w.over 2\n0 w.notEquals 2\n"
                       "0 w.notEquals -9223372036854775808\n"
                       "0 state 7\n0 state -1\n");
    trace().clear();
    // A tester or getter without an object does nothing.
    StateHolder* none = nullptr;
    // setProperty takes the address of the new value, hence a pointer to a null pointer.
    e.findObject("vi")->setProperty(e.findObject("vi")->findProperty(GLStr::fromText("Number")), &none);
    call(e, "vi", "test");
    get<StateGetter>("g")->stateHolder = nullptr;
    call(e, "g", "getState");
    EXPECT_EQ(trace(), "");
}

// "setted" follows every assignment, "changed" only one that alters the text, so adding "" gives
// just the first. Valid indexes for "abc" are 0 to 2, and 1 << 32 is refused rather than cut to 0.
TEST_F(Tests, TextVariableAssignsAndTakesApart) {
    callText(e, "s", "set", "ab"); // the game's reset pass emptied the described "ab"
    callText(e, "s", "add", "c");
    callText(e, "s", "add", "");
    callInt(e, "s", "getChar", -1);
    callInt(e, "s", "getChar", 3);
    callInt(e, "s", "getChar", Qd::s64(1) << 32);
    callInt(e, "s", "getChar", 0);
    call(e, "s", "getAllChars");
    call(e, "s", "getLength");
    EXPECT_EQ(trace(), "0 s.setted 'ab'\n0 s.changed 'ab'\n"
                       "0 s.setted 'abc'\n0 s.changed 'abc'\n"
                       "0 s.setted 'abc'\n"
                       "0 s.outOfRange void\n0 s.outOfRange void\n0 s.outOfRange void\n"
                       "0 s.char 'a'\n"
                       "0 s.char 'a'\n0 s.char 'b'\n0 s.char 'c'\n"
                       "0 s.length 3\n");
    DataBufferStream out(new DataBuffer(1024));
    ASSERT_TRUE(e.saveLogicState(out));
    callText(e, "s", "set", "other");
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    EXPECT_EQ(utf8(get<GLString>("s")->Value), "abc");
    e.resetPass();
    EXPECT_EQ(get<GLString>("s")->Value.length, 0); // a String empties on reset
}

// Limits and counter are first moved off their described values, then reset and the getter's
// reference cleared. The texts can therefore match only if the restore brings back every one of
// these, including the reference.
TEST_F(Tests, StatefulTestBlocksRoundTrip) {
    callInt(e, "ti", "setLimit", -8);
    callText(e, "ts", "setLimit", "zz");
    callInt(e, "cf", "input", 1);
    callInt(e, "vi", "setLimit", 12);
    std::string before;
    for (const char* n : {"ti", "ts", "cf", "vi", "vf", "g"})
        before += e.findObject(n)->toText();
    DataBufferStream out(new DataBuffer(4096));
    ASSERT_TRUE(e.saveLogicState(out));
    e.resetPass();
    get<StateGetter>("g")->stateHolder = nullptr;
    DataBufferStream in(out.buffer);
    ASSERT_TRUE(e.restoreLogicState(in));
    std::string after;
    for (const char* n : {"ti", "ts", "cf", "vi", "vf", "g"})
        after += e.findObject(n)->toText();
    EXPECT_EQ(after, before);
}
