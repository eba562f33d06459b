// Truth tables of the switch and diverter families (inputs x state -> output
// signal), the cases, collector and replicators.
#include "tests/blocks/routing_support.h"

#include "logic/blocks/assert_box.h"
#include "logic/blocks/case_block.h"
#include "logic/blocks/switch_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {
// One line of a truth table. run() builds its objects from it and check() compares the resulting
// trace with expect. All fields are text, so one table can mix INT, FLOAT, STRING and VOID blocks.
// With an empty holder no state object is made, and state then appears only in the failure
// message. An empty expect means that no watched signal may fire.
struct Row {
    const char* type;
    // Split at white space and then at the first '=', so a value cannot contain a space.
    const char* props;  // "name=value ..." set on the block
    const char* holder; // "IntNumber", "FloatNumber" or "" (none)
    const char* state;  // the holder's Number
    const char* input;  // the value given to "input", by its type
    const char* expect; // probe trace: "frame block.signal value" lines
};

// Converts text to the argument type that the function itself declares, not the one the block's
// name suggests: ConstDiverterVOID2 is given "0" and "1" and tells them apart. A row for an
// integer input needs a number, since std::stoll throws on empty text. For a function of some
// other type the text is dropped.
void callWithText(GLTarget* o, const char* function, const char* text) {
    Qd::s32 f = o->findFunction(GLStr::fromText(function));
    // Guards the index used on the next line. A failed ASSERT leaves only this helper; run()
    // carries on and returns whatever trace there is.
    ASSERT_GE(f, 0) << function;
    const GLStr& t = o->type->functions[f].argumentTypeName;
    if (t.equalsText("Qd::s64"))
        callOnInt(o, function, std::stoll(text));
    else if (t.equalsText("float"))
        callOnFloat(o, function, std::strcmp(text, "nan") == 0 ? std::nanf("") : std::stof(text));
    else if (t.equalsText("GLUcs2"))
        callOnText(o, function, text);
    else
        callOn(o, function);
}

// One row on a new engine: holder "h", block "x" with every signal watched.
std::string run(const Row& row) {
    Rig r;
    // The holder is made before the block's properties are applied, so the name in "StateHolder=h"
    // already exists when it is set.
    if (*row.holder) {
        GLTarget* h = r.make(row.holder, "h");
        r.set(h, "Number", row.state);
    }
    GLTarget* x = r.make(row.type, "x");
    // The explicit failure matters for rows that expect an empty trace: returning "" alone would
    // let a misspelt type name pass.
    if (!x) {
        ADD_FAILURE() << "no type " << row.type;
        return "";
    }
    std::istringstream props(row.props);
    std::string p;
    while (props >> p) {
        size_t eq = p.find('=');
        r.set(x, p.substr(0, eq).c_str(), p.substr(eq + 1).c_str());
    }
    // Probes are attached before the single input call, so the trace holds what that one call
    // emits. Each row has its own Rig, so no state or limit carries over to the next.
    r.watchAll(x);
    r.start();
    callWithText(x, "input", row.input);
    return r.take();
}

// Uses EXPECT rather than ASSERT, so a failing row does not hide the rows after it.
void check(const Row* rows, size_t n) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(run(rows[i]), rows[i].expect)
            << rows[i].type << " [" << rows[i].props << "] state " << rows[i].state << " input " << rows[i].input;
}
} // namespace

// A state diverter compares the holder's Number with each limit for equality and passes the input
// on unchanged. When several limits match, the last one wins: limits 4 and 4 with state 4 give
// Signal2. A limit of -1 does not match even state -1. The comparison must not go through float,
// where 16777217 would round to 16777216 and match. A type name without a number has no usable
// limits, so StateDiverterVOID ends in "Else".
TEST(RoutingTruth, StateDiverters) {
    const Row rows[] = {
        {"StateDiverterINT3", "limit_1=0 limit_2=1 limit_3=2 StateHolder=h", "IntNumber", "1", "42", "0 x.Signal2 42\n"},
        {"StateDiverterINT3", "limit_1=0 limit_2=1 limit_3=2 StateHolder=h", "IntNumber", "3", "42", "0 x.Else 42\n"},
        {"StateDiverterInt3", "limit_1=0 limit_2=1 limit_3=2 StateHolder=h", "IntNumber", "2", "5", "0 x.Signal3 5\n"},
        {"StateDiverterINT2", "limit_1=4 limit_2=4 StateHolder=h", "IntNumber", "4", "1", "0 x.Signal2 1\n"},
        {"StateDiverterINT1", "limit_1=-1 StateHolder=h", "IntNumber", "-1", "1", "0 x.Else 1\n"},
        {"StateDiverterINT1", "limit_1=0 StateHolder=h", "IntNumber", "0", "1", "0 x.Signal1 1\n"},
        {"StateDiverterINT1", "limit_1=16777216 StateHolder=h", "IntNumber", "16777217", "1", "0 x.Else 1\n"},
        {"StateDiverterFLOAT1", "limit_1=2.5 StateHolder=h", "FloatNumber", "2.5", "1.5", "0 x.Signal1 1.5\n"},
        {"StateDiverterFLOAT1", "limit_1=2.5 StateHolder=h", "FloatNumber", "2.4999", "1.5", "0 x.Else 1.5\n"},
        {"StateDiverterVOID", "limit_1=0 StateHolder=h", "IntNumber", "0", "", "0 x.Else void\n"},
        {"StateDiverterSTRING2", "limit_1=0 limit_2=1 StateHolder=h", "IntNumber", "1", "abc", "0 x.Signal2 'abc'\n"},
        // Without a holder the input goes to "Else".
        {"StateDiverterINT3", "limit_1=0", "", "", "9", "0 x.Else 9\n"},
        // A size above the 32 limits is clamped to 32.
        {"StateDiverterFLOAT40", "limit_32=5 StateHolder=h", "IntNumber", "5", "2", "0 x.Signal32 2\n"},
    };
    check(rows, std::size(rows));
}

// A state switch takes the highest-numbered limit that the state has reached, with equality
// counting as reached. With limits 0, 10 and 100, state 42 gives Signal2 and 100 gives Signal3,
// while -5 is below them all and goes to "Else". The index decides, not the size of the limit:
// with limits 10 and 0, state 50 gives Signal2. Unlike in the Switch family, a limit of -2e38 is
// in use here.
TEST(RoutingTruth, StateSwitches) {
    const Row rows[] = {
        {"StateSwitchINT3", "limit_1=0 limit_2=10 limit_3=100 StateHolder=h", "IntNumber", "42", "7", "0 x.Signal2 7\n"},
        {"StateSwitchINT3", "limit_1=0 limit_2=10 limit_3=100 StateHolder=h", "IntNumber", "100", "7", "0 x.Signal3 7\n"},
        {"StateSwitchINT3", "limit_1=0 limit_2=10 limit_3=100 StateHolder=h", "IntNumber", "10", "7", "0 x.Signal2 7\n"},
        {"StateSwitchINT3", "limit_1=0 limit_2=10 limit_3=100 StateHolder=h", "IntNumber", "-5", "7", "0 x.Else 7\n"},
        {"StateSwitchInt2", "limit_1=10 limit_2=0 StateHolder=h", "IntNumber", "50", "1", "0 x.Signal2 1\n"},
        {"StateSwitchFLOAT2", "limit_1=-2e38 StateHolder=h", "FloatNumber", "-1e30", "1", "0 x.Signal1 1\n"},
        // A limit at its default (-FLT_MAX) is skipped even for the lowest state.
        {"StateSwitchFLOAT2", "StateHolder=h", "FloatNumber", "-3.4028235e38", "1", "0 x.Else 1\n"},
        {"StateSwitchVOID", "limit_1=0 StateHolder=h", "IntNumber", "5", "", "0 x.Else void\n"},
        {"StateSwitchSTRING1", "limit_1=0 StateHolder=h", "IntNumber", "5", "t", "0 x.Signal1 't'\n"},
        {"StateSwitchINT3", "limit_1=0", "", "", "9", "0 x.Else 9\n"},
        {"StateSwitchINT20", "limit_16=1 StateHolder=h", "IntNumber", "5", "2", "0 x.Signal16 2\n"},
    };
    check(rows, std::size(rows));
}

// These blocks compare their own Value, not a holder's Number and not the input, which is only
// passed through. They choose like the state switches, by the last limit reached: limits 5 and 1
// with Value 6 give Signal2. When no limit is reached nothing is emitted at all, where the state
// switches would use "Else". Half of -FLT_MAX is about -1.7e38, so a limit of -1e38 counts and
// Value -5e37 reaches it.
TEST(RoutingTruth, Switches) {
    const Row rows[] = {
        {"SwitchFloat3", "limit_1=0 limit_2=10 limit_3=20 Value=15", "", "", "7.5", "0 x.Signal2 7.5\n"},
        {"SwitchFloat3", "limit_1=0 limit_2=10 limit_3=20 Value=20", "", "", "7.5", "0 x.Signal3 7.5\n"},
        {"SwitchFloat3", "limit_1=0 limit_2=10 limit_3=20 Value=10", "", "", "7.5", "0 x.Signal2 7.5\n"},
        {"SwitchFloat3", "limit_1=0 limit_2=10 limit_3=20 Value=-1", "", "", "7.5", ""},
        {"SwitchFLOAT2", "limit_1=5 limit_2=1 Value=6", "", "", "1", "0 x.Signal2 1\n"},
        // Limits below -FLT_MAX/2 are not in use; -1e38 is.
        {"SwitchInt2", "limit_2=-2e38 Value=-3e38", "", "", "4", ""},
        {"SwitchINT2", "limit_1=-1e38 Value=-5e37", "", "", "4", "0 x.Signal1 4\n"},
        {"SwitchVOID", "limit_1=0 Value=5", "", "", "", ""},
        {"SwitchVOID1", "limit_1=0 Value=5", "", "", "", "0 x.Signal1 void\n"},
        {"SwitchString2", "limit_1=0 Value=1", "", "", "hi", "0 x.Signal1 'hi'\n"},
        {"SwitchSTRING2", "limit_1=0 limit_2=1 Value=1", "", "", "hi", "0 x.Signal2 'hi'\n"},
        {"SwitchFloat40", "limit_32=0 Value=1", "", "", "3", "0 x.Signal32 3\n"},
    };
    check(rows, std::size(rows));
}

// Here the input itself is compared with the limits. A matched output fires without a value, and
// only "Else" hands the input on. Switches take the last limit reached and diverters the last
// limit equal to the input, so 7 against limit_1=7 and limit_3=7 gives Signal3. An unset limit in
// between is passed over: with limits 0, unset and 100, input 50 stays at Signal1. NaN reaches no
// limit. A limit numbered above the size, such as limit_5 on a block of size 4, has no effect.
TEST(RoutingTruth, ConstantSwitchesAndDiverters) {
    // For integers this makes 0 to 9 Signal1, 10 to 99 Signal2 and 100 upwards Signal3; the rows
    // using it probe both sides of these edges.
    const char* band = "limit_1=0 limit_2=10 limit_3=100";
    const Row rows[] = {
        {"ConstSwitchINT3", band, "", "", "5", "0 x.Signal1 void\n"},
        {"ConstSwitchINT3", band, "", "", "10", "0 x.Signal2 void\n"},
        {"ConstSwitchINT3", band, "", "", "99", "0 x.Signal2 void\n"},
        {"ConstSwitchINT3", band, "", "", "100", "0 x.Signal3 void\n"},
        {"ConstSwitchINT3", band, "", "", "500", "0 x.Signal3 void\n"},
        {"ConstSwitchINT3", band, "", "", "-1", "0 x.Else -1\n"},
        {"ConstSwitchINT3", "limit_1=0 limit_3=100", "", "", "50", "0 x.Signal1 void\n"},
        {"ConstSwitchINT2", "limit_1=10 limit_2=5", "", "", "12", "0 x.Signal2 void\n"},
        {"ConstSwitchINT2", "limit_1=10 limit_2=5", "", "", "7", "0 x.Signal2 void\n"},
        {"ConstSwitchINT2", "limit_1=10 limit_2=5", "", "", "4", "0 x.Else 4\n"},
        {"ConstSwitchFLOAT2", "limit_1=0.5 limit_2=1.5", "", "", "1.5", "0 x.Signal2 void\n"},
        {"ConstSwitchFLOAT2", "limit_1=0.5 limit_2=1.5", "", "", "0.49", "0 x.Else 0.49\n"},
        {"ConstSwitchFLOAT2", "limit_1=0.5 limit_2=1.5", "", "", "nan", "0 x.Else nan\n"},
        {"ConstDiverterINT4", "limit_1=7 limit_3=7", "", "", "7", "0 x.Signal3 void\n"},
        {"ConstDiverterINT4", "limit_1=7 limit_3=7", "", "", "8", "0 x.Else 8\n"},
        {"ConstDiverterVOID2", "limit_1=0", "", "", "0", "0 x.Signal1 void\n"},
        {"ConstDiverterVOID2", "limit_1=0", "", "", "1", "0 x.Else void\n"},
        {"ConstSwitchINT", "limit_1=0", "", "", "5", "0 x.Else 5\n"},
        {"ConstDiverterINT4", "limit_5=3", "", "", "3", "0 x.Else 3\n"},
        {"ConstSwitchINT40", "limit_32=1", "", "", "2", "0 x.Signal32 void\n"},
    };
    check(rows, std::size(rows));
}

// A state case uses the state as a zero-based output index, so size 4 covers Signal0 to Signal3.
// Without RangeCheck the index is clamped: 7 becomes 3 and -2 becomes 0. With it, such states fire
// "outOfRange", which drops the input value. A name without a number behaves as size 1. A float
// state is rounded, not cut: 2.5 selects Signal3.
TEST(RoutingTruth, StateCases) {
    const char* holder = "StateHolder=h";
    const char* checked = "StateHolder=h RangeCheck=True";
    const Row rows[] = {
        {"StateCaseINT4", holder, "IntNumber", "0", "1", "0 x.Signal0 1\n"},
        {"StateCaseINT4", holder, "IntNumber", "3", "1", "0 x.Signal3 1\n"},
        {"StateCaseINT4", holder, "IntNumber", "7", "1", "0 x.Signal3 1\n"},
        {"StateCaseINT4", holder, "IntNumber", "-2", "1", "0 x.Signal0 1\n"},
        {"StateCaseINT4", checked, "IntNumber", "3", "1", "0 x.Signal3 1\n"},
        {"StateCaseINT4", checked, "IntNumber", "4", "1", "0 x.outOfRange void\n"},
        {"StateCaseINT4", checked, "IntNumber", "-1", "1", "0 x.outOfRange void\n"},
        {"StateCaseINT4", "StateHolder=h RangeCheck=True onlyWarningInRangeCheck=True", "IntNumber", "4", "1",
         "0 x.outOfRange void\n"},
        {"StateCaseINT", holder, "IntNumber", "0", "1", "0 x.Signal0 1\n"},
        {"StateCaseINT", checked, "IntNumber", "0", "1", "0 x.Signal0 1\n"},
        {"StateCaseINT", holder, "IntNumber", "5", "1", "0 x.Signal0 1\n"},
        {"StateCaseINT", checked, "IntNumber", "5", "1", "0 x.outOfRange void\n"},
        {"StateCaseINT4", holder, "FloatNumber", "2.5", "1", "0 x.Signal3 1\n"},
        {"StateCaseINT4", holder, "FloatNumber", "-0.5", "1", "0 x.Signal0 1\n"},
        {"StateCaseSTRING2", holder, "IntNumber", "1", "txt", "0 x.Signal1 'txt'\n"},
        {"StateCaseVOID2", holder, "IntNumber", "1", "", "0 x.Signal1 void\n"},
        {"StateCaseFLOAT2", holder, "IntNumber", "1", "0.25", "0 x.Signal1 0.25\n"},
        // Without a holder there is no state: "outOfRange".
        {"StateCaseINT4", "", "", "", "1", "0 x.outOfRange void\n"},
        // Sizes beyond the 256 outputs pass the clamp and name no output.
        {"StateCaseINTX300", holder, "IntNumber", "290", "1", ""},
    };
    check(rows, std::size(rows));
}

// The diverter turns a number into one of many value-less signals, counted from Value_0, and the
// collector does the reverse. A DiverterX without a number has two outputs.
TEST(RoutingTruth, MultiWayDiverterAndCollector) {
    struct Case {
        const char* type;
        // Wide enough for 1 << 32, whose low 32 bits are zero: an index narrowed before the range
        // check would wrongly select Value_0 instead of "Else".
        Qd::s64 n;
        const char* expect;
    };
    const Case cases[] = {
        {"DiverterX", 0, "0 x.Value_0 void\n"},        {"DiverterX", 1, "0 x.Value_1 void\n"},
        {"DiverterX", 2, "0 x.Else void\n"},           {"DiverterX", -1, "0 x.Else void\n"},
        {"DiverterX256", 255, "0 x.Value_255 void\n"}, {"DiverterX256", 256, "0 x.Else void\n"},
        {"DiverterX10", 9, "0 x.Value_9 void\n"},      {"DiverterX10", 10, "0 x.Else void\n"},
        {"DiverterX4", 1ll << 32, "0 x.Else void\n"},  {"DiverterX300", 299, "0 x.Else void\n"},
    };
    for (const Case& c : cases) {
        Rig r;
        GLTarget* x = r.make(c.type, "x");
        r.watchAll(x);
        r.start();
        callOnInt(x, "select", c.n);
        EXPECT_EQ(r.take(), c.expect) << c.type << " " << c.n;
    }

    // Each Select_ function emits its own number on the shared Output, so the trace also shows
    // that the calls keep their order.
    Rig r;
    GLTarget* col = r.make("Collector", "c");
    r.watch(col, "Output");
    r.start();
    for (const char* f : {"Select_00", "Select_07", "Select_10", "Select_127"})
        callOn(col, f);
    EXPECT_EQ(r.take(), "0 c.Output 0\n0 c.Output 7\n0 c.Output 10\n0 c.Output 127\n");
}

// These blocks hold the selection themselves. "case" takes a zero-based number and checks it
// against the size, while the functions case1, case2 and so on count from one and skip that check.
// Selecting emits nothing; only "input" does, and the selection stays for later inputs until it is
// changed or reset.
TEST(RoutingTruth, CasesRememberTheirSelection) {
    Rig r;
    GLTarget* ci = r.make("CaseINT", "ci");
    GLTarget* cv = r.make("CaseVOID", "cv");
    GLTarget* cf = r.make("CaseFLOAT", "cf");
    GLTarget* cs = r.make("CaseSTRING32", "cs");
    GLTarget* big = r.make("CaseINT40", "big");
    for (GLTarget* o : {ci, cv, cf, cs, big})
        r.watchAll(o);
    r.start();

    callOnInt(ci, "input", 1);       // no selection yet: Signal1
    callOnInt(ci, "case", 1);        // Signal2
    callOnInt(ci, "input", 2);
    callOnInt(ci, "case", 2);        // beyond size 2: ignored
    callOnInt(ci, "case", -1);       // ignored
    // Cut to 32 bits this would be 0 and select Signal1. The next input still leaves through
    // Signal2, which shows that the full value is checked.
    callOnInt(ci, "case", 1ll << 32); // ignored
    callOnInt(ci, "input", 3);
    callOn(ci, "case3");             // caseK is not bounded by the size
    callOnInt(ci, "input", 4);
    callOnInt(ci, "input", 5);
    EXPECT_EQ(r.take(), "0 ci.Signal1 1\n0 ci.Signal2 2\n0 ci.Signal2 3\n0 ci.Signal3 4\n0 ci.Signal3 5\n");

    callOnInt(cv, "case", 0); // size 0: every value is ignored
    callOn(cv, "case16");
    callOn(cv, "input");
    callOn(cf, "case32");
    callOnFloat(cf, "input", 2.5f);
    callOnInt(cs, "case", 31);
    callOnText(cs, "input", "s");
    callOnInt(big, "case", 35); // accepted, names no Signal
    callOnInt(big, "input", 9);
    EXPECT_EQ(r.take(), "0 cv.Signal16 void\n0 cf.Signal32 2.5\n0 cs.Signal32 's'\n");

    // The reset pass drops the selection made by "case3", so the next input leaves through Signal1
    // again.
    r.e.resetPass();
    callOnInt(ci, "input", 6);
    EXPECT_EQ(r.take(), "0 ci.Signal1 6\n");
}

TEST(RoutingTruth, CaseSelectionAndHotseat) {
    // With SkipHotseat the selection stays out of the per-player state only
    // while the hot-seat save flag is on.
    for (bool skip : {false, true}) {
        Rig r;
        GLTarget* c = r.make("CaseINT4", "c");
        r.set(c, "SkipHotseat", skip ? "True" : "False");
        r.start();
        callOn(c, "case3");
        // The flag is on for both the save and the restore, since it decides whether a block with
        // SkipHotseat takes part in the record.
        r.e.hotseat = true;
        Qd::u8 bytes[256];
        DataBufferStream out;
        out.openRaw(bytes, sizeof bytes);
        ASSERT_TRUE(r.e.saveLogicState(out));
        // Moves the selection away from the saved one so that the restore becomes visible. Case is
        // zero-based: a restored "case3" reads 2, and a skipped block keeps the 0 set here.
        callOn(c, "case1");
        DataBufferStream in;
        // The reader gets only the bytes actually written, not the whole array.
        in.openRaw(bytes, out.position);
        r.e.restoreLogicState(in);
        EXPECT_EQ(static_cast<CaseBase*>(c)->Case, skip ? 0 : 2) << skip;
        // A table snapshot (flag off) carries it either way.
        r.e.hotseat = false;
        // "case4" is stored as 3, which differs from both possible results of the first half, so a
        // leftover value cannot satisfy the last check.
        callOn(c, "case4");
        out.openRaw(bytes, sizeof bytes);
        ASSERT_TRUE(r.e.saveLogicState(out));
        callOn(c, "case1");
        in.openRaw(bytes, out.position);
        r.e.restoreLogicState(in);
        EXPECT_EQ(static_cast<CaseBase*>(c)->Case, 3) << skip;
    }
}

// A replicator sends its input to its signals in ascending order, each call running to its end
// before the next signal is sent. Wiring an output back to "input" therefore nests the fan-outs
// instead of queueing them.
TEST(RoutingTruth, ReplicatorsFanOutInOrderAndReenter) {
    Rig r;
    GLTarget* rep = r.make("ReplicatorINTX4", "rep");
    r.watch(rep, "Signal3");
    r.watch(rep, "Signal17");
    r.watch(rep, "Signal20");
    r.start();
    callOnInt(rep, "input", 5);
    EXPECT_EQ(r.take(), "0 rep.Signal3 5\n0 rep.Signal17 5\n0 rep.Signal20 5\n");

    // A receiver of Signal1 calls "input" again with 3: the inner fan-out
    // finishes before Signal2 of the outer call.
    Rig q;
    // The gate ends the recursion. Input 7 leaves a through Signal1, matches limit 7 and makes
    // three send 3 back into a. That 3 does not match, so the gate uses its unconnected "Else" and
    // the inner call goes on to Signal2 with 3. Only then does the outer call send 7. Without the
    // gate, the 3 would circle forever.
    GLTarget* a = q.make("ReplicatorINT", "a");
    GLTarget* gate = q.make("ConstDiverterINT1", "gate");
    GLTarget* three = q.make("ConstINT", "three");
    q.set(gate, "limit_1", "7");
    q.set(three, "Const", "3");
    ASSERT_TRUE(q.wire(a, "Signal1", gate, "input"));
    ASSERT_TRUE(q.wire(gate, "Signal1", three, "get"));
    ASSERT_TRUE(q.wire(three, "number", a, "input"));
    q.watch(a, "Signal2");
    q.start();
    callOnInt(a, "input", 7);
    EXPECT_EQ(q.take(), "0 a.Signal2 3\n0 a.Signal2 7\n");

    Rig s;
    GLTarget* rs = s.make("ReplicatorSTRING", "rs");
    GLTarget* rv = s.make("ReplicatorVOID", "rv");
    GLTarget* rb = s.make("ReplicatorBOOL", "rb");
    GLTarget* rf = s.make("ReplicatorFLOAT", "rf");
    // Signal32 is watched on types whose names carry no number, so these outputs do not depend on
    // a size in the name.
    for (GLTarget* o : {rs, rv, rb, rf})
        s.watch(o, "Signal32");
    s.start();
    callOnText(rs, "input", "");
    callOn(rv, "input");
    // callOn takes the argument by address, so the bool needs a variable of its own.
    bool t = true;
    callOn(rb, "input", &t);
    callOnFloat(rf, "input", -0.5f);
    EXPECT_EQ(s.take(), "0 rs.Signal32 ''\n0 rv.Signal32 void\n0 rb.Signal32 true\n0 rf.Signal32 -0.5\n");
}

// Zero, NaN and the empty string are among the inputs, being the values a truth check would
// reject. The calls must return normally, and the message property must keep its text.
TEST(RoutingTruth, AssertBoxesAcceptEverythingSilently) {
    Rig r;
    GLTarget* ai = r.make("AssertBoxINT", "ai");
    GLTarget* af = r.make("AssertBoxFLOAT", "af");
    GLTarget* as = r.make("AssertBoxSTRING", "as");
    GLTarget* av = r.make("AssertBoxVOID", "av");
    r.set(ai, "haFalse_akkor_megall", "must hold");
    r.start();
    for (Qd::s64 v : {0ll, -1ll, 1ll << 40})
        callOnInt(ai, "input", v);
    callOnFloat(af, "input", std::nanf(""));
    callOnText(as, "input", "");
    callOn(av, "input");
    EXPECT_EQ(r.take(), "");
    EXPECT_EQ(utf8(static_cast<AssertBoxBase*>(ai)->haFalse_akkor_megall), "must hold");
}

// "Else" means that no limit matched, not that the chosen output lacks a receiver. State 1 selects
// Signal1 on both state blocks and input 5 reaches limit 0 on the third, so each input ends at an
// unwatched Signal1 and "Else" stays quiet.
TEST(RoutingTruth, MatchedButUnconnectedOutputsSwallowTheInput) {
    Rig r;
    GLTarget* h = r.make("IntNumber", "h");
    r.set(h, "Number", "1");
    GLTarget* sd = r.make("StateDiverterINT2", "sd");
    GLTarget* ss = r.make("StateSwitchINT2", "ss");
    GLTarget* cs = r.make("ConstSwitchINT2", "cs");
    for (GLTarget* o : {sd, ss}) {
        r.set(o, "StateHolder", "h");
        r.set(o, "limit_1", "1");
        r.watch(o, "Else");
    }
    r.set(cs, "limit_1", "0");
    r.watch(cs, "Else");
    r.start();
    for (GLTarget* o : {sd, ss, cs})
        callOnInt(o, "input", 5);
    EXPECT_EQ(r.take(), "");
}

TEST(RoutingTruth, SwitchValueSettersAndReset) {
    Rig r;
    auto* sw = static_cast<SwitchBase*>(r.make("SwitchFloat2", "sw"));
    r.set(sw, "Value", "4");
    r.set(sw, "limit_2", "-3.4028235e38"); // the unset value: skipped even for the lowest Value
    r.watchAll(sw);
    auto* late = static_cast<SwitchBase*>(r.make("SwitchVOID", "late"));
    late->enabled = 0; // never started: reset keeps its Value
    r.start();
    // The integer is stored as a float, which cannot hold 16777217 (2^24 + 1), so Value becomes
    // 16777216.
    callOnInt(sw, "intSetValue", 16777217);
    EXPECT_EQ(sw->Value, 16777216.0f);
    callOnFloat(sw, "setValue", -3.4028235e38f);
    callOnFloat(sw, "input", 1.0f);
    callOnFloat(sw, "setValue", std::nanf(""));
    r.set(sw, "limit_1", "0");
    callOnFloat(sw, "input", 1.0f); // a NaN Value selects nothing
    EXPECT_EQ(r.take(), "");
    callOnFloat(sw, "setValue", 3.0f);
    // Value is changed on both blocks before the reset. The started one returns to the 4 it had at
    // the start, while the one that was never started keeps 9.
    late->Value = 9.0f;
    r.e.resetPass();
    EXPECT_EQ(sw->Value, 4.0f);
    EXPECT_EQ(late->Value, 9.0f);
    // Reset restores Value only: the limit_1 set after the start is still 0. getLimit counts from
    // zero, so index 32 lies past limit_32 and yields the unset value.
    EXPECT_EQ(sw->getLimit(0), 0.0f);
    EXPECT_EQ(sw->getLimit(32), -3.4028235e38f);
}
