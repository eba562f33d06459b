// Arrays (push, pop, rotate, idx, pointer wrap, reset), state arrays and the
// variable interfaces.
#include "tests/blocks/routing_support.h"

#include "logic/blocks/array_block.h"
#include "logic/blocks/number_variable.h"
#include "logic/blocks/state_array.h"
#include "logic/core/gl_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Also what an emptied integer item reads as, as the pop test below checks.
constexpr Qd::s64 Lowest = std::numeric_limits<Qd::s64>::min();
constexpr Qd::s64 Highest = std::numeric_limits<Qd::s64>::max();

// Texts shown for keys: the key in brackets, and a record of precached keys.
class BracketHost : public GLInterface {
public:
    // Brackets mark a text that went through the key lookup, so "k" shows as "[k]", while a
    // literal is returned unchanged. The key is copied with its length rather than read up to a
    // terminator.
    GLUcs2 textUcs2(Qd::PureUcs2 key, bool literal) override {
        GLUcs2 k;
        k.assign(key.data, key.length);
        std::string shown = literal ? utf8(k) : "[" + utf8(k) + "]";
        GLUcs2 out;
        out.assignText(shown.c_str());
        return out;
    }
    void precacheTextUcs2(Qd::PureUcs2 key) override {
        GLUcs2 k;
        k.assign(key.data, key.length);
        // Each key is followed by a space, so an empty key still leaves a trace: a lone space.
        precached += utf8(k) + " ";
    }
    std::string precached;
};

struct HostScope {
    // The old host is saved in the initialiser list, before the body replaces it. The new host
    // must outlive this scope, so the tests declare it first.
    explicit HostScope(GLInterface* h) : previous(glHost()) { glSetHost(h); }
    ~HostScope() { glSetHost(previous); }
    GLInterface* previous;
};

// Makes an array named "a", gives its first items as text through the Item0, Item1, ... properties
// and watches all its signals. The type must name an array, because the cast is unchecked. The
// tests call this before the rig starts, so the items belong to the start state that a reset
// brings back.
ArrayBase* array(Rig& r, const char* type, std::initializer_list<const char*> items) {
    GLTarget* a = r.make(type, "a");
    int k = 0;
    for (const char* v : items) {
        std::string p = "Item" + std::to_string(k++);
        r.set(a, p.c_str(), v);
    }
    r.watchAll(a);
    return static_cast<ArrayBase*>(a);
}
} // namespace

TEST(RoutingArrays, CircularReadWrapsWithOverflow) {
    Rig r;
    ArrayBase* a = array(r, "ArrayINTX3", {"10", "20", "30"});
    r.start();
    for (int i = 0; i < 4; ++i)
        callOn(a, "get");
    // Each read gives the item first and then the moved pointer. The third read moves 2 to 0 and
    // reports "overflow", and the fourth starts again at 10.
    EXPECT_EQ(r.take(), "0 a.item 10\n0 a.pointer 1\n0 a.item 20\n0 a.pointer 2\n"
                        "0 a.item 30\n0 a.pointer 0\n0 a.overflow void\n0 a.item 10\n0 a.pointer 1\n");
}

TEST(RoutingArrays, StackPushAndPop) {
    Rig r;
    ArrayBase* a = array(r, "ArrayINT4", {});
    r.start();
    callOnInt(a, "set", 7);
    callOn(a, "pop");
    callOn(a, "pop");
    // "set" stores at the pointer and then moves it up; "pop" moves down first, then gives the
    // item and empties it. The second pop wraps from 0 to 3 and finds nothing there.
    EXPECT_EQ(r.take(), "0 a.pointer 1\n0 a.pointer 0\n0 a.item 7\n0 a.pointer 3\n0 a.underflow void\n0 a.noItem void\n");
    EXPECT_EQ(a->getItemInt(0), Lowest);
}

TEST(RoutingArrays, IndexPointerAndRotation) {
    Rig r;
    ArrayBase* a = array(r, "ArrayINT3", {"1", "2", "3"});
    r.start();
    callOnInt(a, "idx", 3);
    callOnInt(a, "idx", -1);
    callOnInt(a, "idx", 2);
    callOnInt(a, "setPointer", 7);  // 2N + 1
    callOnInt(a, "setPointer", -4); // -N - 1
    // "idx" reads without moving the pointer. 7 modulo 3 is 1 and -4 modulo 3 is 2; passing the
    // end by more than one turn still gives one "overflow" or "underflow".
    EXPECT_EQ(r.take(), "0 a.outOfRange void\n0 a.outOfRange void\n0 a.item 3\n"
                        "0 a.pointer 1\n0 a.overflow void\n0 a.pointer 2\n0 a.underflow void\n");
    auto items = [&] {
        return std::to_string(a->getItemInt(0)) + std::to_string(a->getItemInt(1)) + std::to_string(a->getItemInt(2));
    };
    // Each item moves one index up and the last comes round to index 0: 123 becomes 312. Two
    // shifts down then give 123 and 231, with the pointer left at 2 and no signals.
    callOn(a, "shiftUp");
    EXPECT_EQ(items(), "312");
    callOn(a, "shiftDown");
    callOn(a, "shiftDown");
    EXPECT_EQ(items(), "231");
    EXPECT_EQ(a->Pointer, 2);
    EXPECT_EQ(r.take(), "");

    // Changes go away with the reset of a new game.
    callOnInt(a, "deleteItem", 0);
    callOnInt(a, "deleteItem", 3); // outside: nothing
    // The pointer is still 2, so this replaces the last item and wraps to 0 with "overflow". The
    // "noItem" after it comes from the deleted item 0.
    callOnInt(a, "set", 9);
    callOnInt(a, "idx", 0);
    r.e.resetPass();
    EXPECT_EQ(items(), "123");
    EXPECT_EQ(a->Pointer, 0);
    EXPECT_EQ(r.take(), "0 a.pointer 0\n0 a.overflow void\n0 a.noItem void\n");
}

TEST(RoutingArrays, EmptyTestsOfFloatAndTextItems) {
    BracketHost host;
    HostScope scope(&host);
    Rig r;
    GLTarget* f = r.make("ArrayFLOAT3", "f");
    // This value separates two tests for emptiness: "idx" still delivers it, while "get" takes it
    // as empty but moves the pointer all the same.
    r.set(f, "Item0", "-2e38");
    r.watchAll(f);
    GLTarget* s = r.make("ArraySTRING2", "s");
    r.set(s, "Item0", "key");
    r.watchAll(s);
    r.start();
    // One entry per item: "key" with its space, then the unset second item as an empty key with
    // its space.
    EXPECT_EQ(host.precached, "key  ");
    callOnInt(f, "idx", 0);
    callOn(f, "get");
    EXPECT_EQ(r.take(), "0 f.item -2e+38\n0 f.noItem void\n0 f.pointer 1\n");
    // NaN is present for "idx" and "get", empty for "pop".
    auto* fa = static_cast<GLArrayOf<float>*>(f);
    fa->items[1] = std::nanf("");
    callOnInt(f, "idx", 1);
    callOn(f, "get");
    callOn(f, "pop");
    EXPECT_EQ(r.take(), "0 f.item nan\n0 f.item nan\n0 f.pointer 2\n0 f.pointer 1\n0 f.noItem void\n");

    callOn(s, "get");
    callOnInt(s, "idx", 0);
    callOnInt(s, "deleteItem", 0);
    callOnInt(s, "idx", 0);
    callOnInt(s, "setPointer", 1);
    callOn(s, "pop");
    callOn(s, "get");
    // "setPointer" reports 1 although the pointer is already there. The later "pop" and "get" both
    // move the pointer even though they find no item.
    EXPECT_EQ(r.take(), "0 s.item '[key]'\n0 s.pointer 1\n0 s.item '[key]'\n0 s.noItem void\n"
                        "0 s.pointer 1\n0 s.pointer 0\n0 s.noItem void\n0 s.noItem void\n0 s.pointer 1\n");
}

TEST(RoutingArrays, SizeZeroAndPointersFromOutsideTheRange) {
    Rig r;
    LogCapture log;
    ArrayBase* z = array(r, "ArrayINT", {"5"});
    GLTarget* big = r.make("ArrayINTX300", "big");
    r.start();
    // Without a number in the type name the size is 0, so even the Item0 given above cannot be
    // reached. A size of 300 is cut to 256.
    EXPECT_EQ(z->instanceSize, 0);
    EXPECT_EQ(big->instanceSize, 256);
    ASSERT_EQ(log.lines.size(), 1u);
    callOnInt(z, "idx", 0);
    callOn(z, "get");
    callOn(z, "pop");
    callOnInt(z, "set", 4);
    callOnInt(z, "setPointer", 5);
    callOn(z, "shiftUp");
    // "idx", "get" and "pop" each report a miss, "set" and "setPointer" together give a single
    // "pointer 0", and the shift is silent. No operation may take a modulo by the size here.
    EXPECT_EQ(r.take(), "0 a.outOfRange void\n0 a.noItem void\n0 a.noItem void\n0 a.pointer 0\n");
    EXPECT_EQ(z->Pointer, 0);

    // A Pointer set from outside (a description or a restored state) is taken
    // modulo N; moving it on wraps without overflowing.
    ArrayBase* a = static_cast<ArrayBase*>(big);
    static_cast<GLArrayOf<Qd::s64>*>(a)->items[255] = 8;
    a->Pointer = Highest; // Highest % 256 == 255
    // Watching "item" alone keeps the pointer signal of the read out of the trace.
    r.watch(a, "item");
    callOn(a, "get");
    EXPECT_EQ(r.take(), "0 big.item 8\n");
    // Lowest is -2^63, a multiple of 256, so the store goes to index 0.
    a->Pointer = Lowest;
    callOnInt(a, "set", 3);
    EXPECT_EQ(static_cast<GLArrayOf<Qd::s64>*>(a)->items[0], 3);
}

TEST(RoutingArrays, ItemAccessorsConvertBetweenTypes) {
    Rig r;
    auto* i = static_cast<ArrayBase*>(r.make("ArrayINT2", "i"));
    auto* f = static_cast<ArrayBase*>(r.make("ArrayFLOAT2", "f"));
    auto* s = static_cast<ArrayBase*>(r.make("ArraySTRING2", "s"));
    r.start();
    // Conversion to an integer adds a half and truncates: 2.5 + 0.5 gives 3. The same rule turns
    // -3 into -2 below.
    i->setItemFloat(0, 2.5f);
    i->setItemText(1, ucs2("-12"));
    EXPECT_EQ(i->getItemInt(0), 3);
    EXPECT_EQ(utf8(i->getItemText(1)), "-12");
    EXPECT_EQ(i->getItemFloat(1), -12.0f);
    f->setItemInt(0, -3);
    f->setItemFloat(1, std::nanf(""));
    EXPECT_EQ(f->getItemInt(0), -2);     // -3 + 0.5 truncated
    EXPECT_EQ(f->getItemInt(1), Lowest); // NaN: the defined marker
    EXPECT_EQ(utf8(f->getItemText(0)), "-3.000000");
    s->setItemInt(0, 42);
    s->setItemText(1, ucs2("x1"));
    EXPECT_EQ(s->getItemInt(0), 42);
    EXPECT_EQ(s->getItemInt(1), 0); // not a number
    EXPECT_EQ(s->getItemFloat(1), 0.0f);
    s->setItemFloat(1, 0.5f);
    EXPECT_EQ(utf8(s->getItemText(1)), "0.500000");
    // Outside 0 .. N-1 readers answer 0 and writers do nothing.
    i->setItemInt(2, 1);
    EXPECT_EQ(i->getItemInt(2), 0);
    EXPECT_EQ(i->getItemInt(-1), 0);
    // The base type on its own has no items, so "get" must return without reading any and the
    // accessor answers 0.
    auto* base = static_cast<ArrayBase*>(r.make("ArrayBase", "b"));
    callOn(base, "get");
    EXPECT_EQ(base->getItemInt(0), 0);
}

TEST(RoutingStateArrays, ItemOfTheHoldersState) {
    struct Case {
        const char* type;
        const char* holder;
        const char* state;
        const char* expect;
    };
    // The holder's state is the index of the item. Integer types are bounded by their size, the
    // float type here by its 32 stored items, which is why index 10 of a size 4 array still
    // delivers. Unset items give "noItem", and an array without a holder gives "outOfRange".
    const Case cases[] = {
        {"StateArrayINT4", "IntNumber", "4", "0 x.outOfRange void\n"},
        {"StateArrayINT4", "IntNumber", "-1", "0 x.outOfRange void\n"},
        {"StateArrayINT4", "IntNumber", "2", "0 x.item 7\n"},
        {"StateArrayINT4", "IntNumber", "3", "0 x.noItem void\n"},
        {"StateArrayINT4", "IntNumber", "4294967297", "0 x.item 11\n"}, // low 32 bits: 1
        {"StateArrayINT4", "FloatNumber", "2.5", "0 x.noItem void\n"},  // rounds to 3
        {"StateArrayINT40", "IntNumber", "35", "0 x.outOfRange void\n"}, // clamped to 32
        {"StateArrayFLOAT4", "IntNumber", "10", "0 x.item 1.5\n"},       // bounded by storage
        {"StateArrayFLOAT4", "IntNumber", "32", "0 x.outOfRange void\n"},
        {"StateArrayFLOAT4", "IntNumber", "0", "0 x.noItem void\n"},
        {"StateArraySTRING2", "IntNumber", "1", "0 x.item '[k]'\n"},
        {"StateArraySTRING2", "IntNumber", "0", "0 x.noItem void\n"},
        {"StateArrayINT4", "", "", "0 x.outOfRange void\n"},
    };
    BracketHost host;
    HostScope scope(&host);
    for (const Case& c : cases) {
        // A new rig for each case lets the names "h" and "x" be used again and keeps states apart.
        Rig r;
        LogCapture quiet;
        if (*c.holder)
            r.set(r.make(c.holder, "h"), "Number", c.state);
        GLTarget* x = r.make(c.type, "x");
        if (*c.holder)
            r.set(x, "StateHolder", "h");
        std::string t(c.type);
        // "STRING" does not contain "INT", so text arrays pass this test and the next and reach
        // the last branch.
        if (t.find("INT") != std::string::npos) {
            r.set(x, "Item1", "11");
            r.set(x, "Item2", "7");
        } else if (t.find("FLOAT") != std::string::npos) {
            r.set(x, "Item10", "1.5");
        } else {
            r.set(x, "Item1", "k");
        }
        r.watchAll(x);
        r.start();
        callOn(x, "get");
        EXPECT_EQ(r.take(), c.expect) << c.type << " state " << c.state;
    }
}

TEST(RoutingVariableInterfaces, StoreThroughTheNumbersSetter) {
    Rig r;
    GLTarget* n = r.make("IntNumber", "n");
    GLTarget* rn = r.make("IntRangedNumber", "rn");
    GLTarget* vi = r.make("VariableInterface", "vi");
    GLTarget* vr = r.make("VariableInterfaceInt", "vr");
    r.set(n, "Number", "5");
    r.set(rn, "Min", "0");
    r.set(rn, "Max", "10");
    r.set(rn, "Number", "10");
    r.set(vi, "Number", "n");
    r.set(vr, "Number", "rn");
    r.watch(n, "setted");
    r.watch(rn, "overflow");
    r.watchAll(vi);
    r.watchAll(vr);
    r.start();

    callOnInt(vi, "set", 5);
    // The number's own signal comes before the one of the interface. Storing the 5 it already
    // holds gives no "changed"; storing 7 does.
    EXPECT_EQ(r.take(), "0 n.setted 5\n0 vi.setted 5\n");
    callOnInt(vi, "set", 7);
    EXPECT_EQ(r.take(), "0 n.setted 7\n0 vi.setted 7\n0 vi.changed 7\n");
    callOnInt(vr, "add", 3);
    // The ranged number cuts 13 to 10. The interface reports the value that was really stored, and
    // since that equals the old one there is no "changed".
    EXPECT_EQ(r.take(), "0 rn.overflow void\n0 vr.setted 10\n");

    struct Case {
        Qd::s64 start;
        const char* op;
        Qd::s64 arg;
        Qd::s64 want;
    };
    // The 0 beside "inc1" and "dec1" just fills the column. Sums and products wrap at 64 bits, and
    // a zero divisor leaves -7 as it was.
    const Case cases[] = {
        {-7, "div", 2, -3},           {-7, "div", 0, -7},          {Lowest, "div", -1, Lowest},
        {Highest, "inc1", 0, Lowest}, {Lowest, "dec1", 0, Highest}, {Highest, "add", 1, Lowest},
        {Lowest, "sub", 1, Highest},  {Lowest, "mul", -1, Lowest},  {6, "mul", 7, 42},
    };
    for (const Case& c : cases) {
        static_cast<IntNumber*>(n)->Number = c.start;
        callOnInt(vi, c.op, c.arg);
        EXPECT_EQ(static_cast<IntNumber*>(n)->Number, c.want) << c.start << " " << c.op << " " << c.arg;
    }
    // Drops the signals of the cases above, so the next comparison starts from an empty trace.
    r.take();
    static_cast<IntNumber*>(n)->Number = 3;
    // The signals compare the stored 3 with the argument: above 2, below 4, equal to 3.
    for (Qd::s64 x : {2, 4, 3})
        callOnInt(vi, "test", x);
    call(r.e, "vi", "get");
    EXPECT_EQ(r.take(), "0 vi.Number_above_N void\n0 vi.N_above_Number void\n0 vi.equals void\n0 vi.number 3\n");
}

TEST(RoutingVariableInterfaces, FloatTestsAndReceiversThatStoreBack) {
    Rig r;
    GLTarget* f = r.make("FloatNumber", "f");
    GLTarget* vf = r.make("VariableInterfaceFloat", "vf");
    GLTarget* back = r.make("VariableInterfaceFloat", "back");
    GLTarget* c = r.make("ConstFLOAT", "c");
    GLTarget* gate = r.make("ConstSwitchFLOAT1", "gate"); // 8 and above store 3 back
    r.set(f, "Number", "3");
    r.set(vf, "Number", "f");
    r.set(back, "Number", "f");
    r.set(c, "Const", "3");
    r.set(gate, "limit_1", "8");
    // Closes a loop: a value stored through vf passes the gate from 8 upward, makes the constant
    // emit 3, and back writes that into the same number f while vf is still sending "setted".
    ASSERT_TRUE(r.wire(vf, "setted", gate, "input"));
    ASSERT_TRUE(r.wire(gate, "Signal1", c, "get"));
    ASSERT_TRUE(r.wire(c, "number", back, "set"));
    r.watch(vf, "changed");
    for (const char* s : {"equals", "Number_above_N", "N_above_Number"})
        r.watch(vf, s);
    r.start();
    // NaN is neither above nor below 3, so the test falls through to "equals".
    callOnFloat(vf, "test", std::nanf(""));
    callOnFloat(vf, "test", 2.5f);
    callOnFloat(vf, "test", 4.0f);
    callOnFloat(vf, "div", -0.0f);
    callOnFloat(vf, "set", 9.0f); // stored back to 3 by the receiver: no "changed"
    // 5 stays below the gate's limit, so nothing is written back and the change from 3 is
    // reported.
    callOnFloat(vf, "set", 5.0f);
    callOnFloat(vf, "set", std::nanf("")); // NaN counts as a change
    EXPECT_EQ(r.take(), "0 vf.equals void\n0 vf.Number_above_N void\n0 vf.N_above_Number void\n"
                        "0 vf.changed 5\n0 vf.changed nan\n");
}

TEST(RoutingVariableInterfaces, WithoutANumberEveryCallIsIgnored) {
    Rig r;
    LogCapture log;
    // A real object of the wrong type, so the reference below is refused for its type and not for
    // a missing name.
    GLTarget* text = r.make("String", "text");
    (void)text;
    GLTarget* vi = r.make("VariableInterfaceInt", "vi");
    GLTarget* vf = r.make("VariableInterfaceFloat", "vf");
    r.set(vi, "Number", "text"); // not a number object: refused, logged
    // No object of this name is made, which gives the second way to end up without a number.
    r.set(vf, "Number", "nobody");
    r.watchAll(vi);
    r.watchAll(vf);
    r.start();
    EXPECT_FALSE(log.lines.empty());
    // Both interfaces stay watched, so the empty trace at the end shows that none of the calls
    // emitted a signal.
    for (const char* fn : {"set", "test", "add", "sub", "mul", "div"}) {
        callOnInt(vi, fn, 1);
        callOnFloat(vf, fn, 1.0f);
    }
    for (const char* fn : {"inc1", "dec1", "get"}) {
        callOn(vi, fn);
        callOn(vf, fn);
    }
    EXPECT_EQ(r.take(), "");
}
