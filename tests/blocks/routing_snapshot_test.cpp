// Snapshot round trips of the routing blocks: what each family saves, the
// snapshot version windows of the arrays and the constant switches, and
// truncated records.
#include "tests/blocks/routing_support.h"

#include "logic/blocks/array_block.h"
#include "logic/blocks/assert_box.h"
#include "logic/blocks/case_block.h"
#include "logic/blocks/const_switch.h"
#include "logic/blocks/state_array.h"
#include "logic/blocks/state_case.h"
#include "logic/blocks/state_diverter.h"
#include "logic/blocks/switch_block.h"
#include "logic/blocks/timer.h"
#include "logic/blocks/variable_interface.h"
#include "logic/core/string_pool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {
// One fixed buffer of 65536 bytes serves both directions. save() must run before the restore()
// without a length, because that one reads exactly the size noted by the last save.
struct Snapshot {
    std::vector<Qd::u8> bytes = std::vector<Qd::u8>(1 << 16);
    Qd::u32 size = 0;
    bool save(GLEngine& e) {
        DataBufferStream out;
        out.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
        bool ok = e.saveLogicState(out);
        // The stream position after writing is the record's length; the rest of the buffer is not
        // part of the record.
        size = out.position;
        return ok;
    }
    // Passing a length shorter than the saved size plays the part of a cut record, since the
    // stream is opened over that many bytes only.
    void restore(GLEngine& e, Qd::u32 length) {
        DataBufferStream in;
        in.openRaw(bytes.data(), length);
        e.restoreLogicState(in);
    }
    void restore(GLEngine& e) { restore(e, size); }
};
} // namespace

// The test sets up objects, gives them state, saves, overwrites that state and restores. Saved
// fields must return to their old values, while configuration and items beyond an array's size
// must keep the overwritten ones.
TEST(RoutingSnapshots, SavedStateComesBack) {
    Rig r;
    GLTarget* h = r.make("IntNumber", "h");
    // The static casts are not checked at run time, so each type name must create the class it is
    // cast to.
    auto* a = static_cast<GLArrayOf<Qd::s64>*>(r.make("ArrayINT3", "a"));
    auto* s = static_cast<GLArrayOf<GLUcs2>*>(r.make("ArraySTRING2", "s"));
    auto* sa = static_cast<StateArrayINT*>(r.make("StateArrayINT2", "sa"));
    auto* c = static_cast<CaseBase*>(r.make("CaseINT4", "c"));
    auto* sc = static_cast<StateCaseBase*>(r.make("StateCaseINT4", "sc"));
    auto* ab = static_cast<AssertBoxBase*>(r.make("AssertBoxINT", "ab"));
    auto* sw = static_cast<SwitchBase*>(r.make("SwitchFloat2", "sw"));
    auto* cd = static_cast<ConstDiverterINT*>(r.make("ConstDiverterINT2", "cd"));
    auto* sd = static_cast<StateDiverterBase*>(r.make("StateDiverterINT2", "sd"));
    auto* vi = static_cast<VariableInterfaceInt*>(r.make("VariableInterfaceInt", "vi"));
    r.set(a, "Item5", "55"); // beyond the size: not part of the array
    r.set(sd, "StateHolder", "h");
    r.set(sd, "limit_1", "3");
    r.set(vi, "Number", "h");
    r.start();

    // Each "set" stores at the next free place, so 4 and 5 land in items 0 and 1 and Pointer ends
    // at 2.
    for (Qd::s64 v : {4, 5})
        callOnInt(a, "set", v);
    callOnText(s, "set", "key");
    r.set(sa, "StateHolder", "h");
    r.set(sa, "Item1", "9");
    // Function names count from 1 but the stored Case from 0, so "case3" is expected back as 2.
    callOn(c, "case3");
    r.set(sc, "StateHolder", "h");
    r.set(sc, "RangeCheck", "True");
    r.set(ab, "haFalse_akkor_megall", "note");
    callOnFloat(sw, "setValue", 2.5f);
    r.set(cd, "limit_2", "8");
    Snapshot snap;
    ASSERT_TRUE(snap.save(r.e));

    // Everything changes, then the snapshot is read back.
    r.e.resetPass();
    callOnInt(a, "deleteItem", 0);
    a->items[5] = 66;
    callOnInt(s, "deleteItem", 0);
    sa->stateHolder = nullptr;
    sa->items[1] = 0;
    sc->stateHolder = nullptr;
    sc->RangeCheck = false;
    ab->haFalse_akkor_megall.clear();
    cd->limits[1] = 1;
    sd->stateHolder = nullptr; // configuration, not saved
    // The limit was configured as 3 and is now 4. It must still be 4 after the restore, which
    // shows that this block's limits do not travel, unlike those of the constant diverter above.
    sd->limits[0] = 4;
    vi->Number = nullptr;
    snap.restore(r.e);

    EXPECT_EQ(a->items[0], 4);
    EXPECT_EQ(a->items[1], 5);
    EXPECT_EQ(a->Pointer, 2);
    EXPECT_EQ(a->items[5], 66); // beyond the size: untouched
    EXPECT_EQ(utf8(s->items[0]), "key");
    EXPECT_EQ(s->Pointer, 1);
    EXPECT_EQ(sa->stateHolder, h);
    EXPECT_EQ(sa->items[1], 9);
    EXPECT_EQ(c->Case, 2);
    EXPECT_EQ(sc->stateHolder, h);
    EXPECT_TRUE(sc->RangeCheck);
    EXPECT_EQ(utf8(ab->haFalse_akkor_megall), "note");
    EXPECT_EQ(sw->Value, 2.5f);
    EXPECT_EQ(cd->limits[1], 8);
    EXPECT_EQ(sd->stateHolder, nullptr);
    EXPECT_EQ(sd->limits[0], 4.0f);
    EXPECT_EQ(vi->Number, nullptr);
}

// Each value is saved, then replaced by ten times itself, then restored. If the field travels in
// that format the small value returns, for example 1; if not, the large one stays, here 10.
TEST(RoutingSnapshots, VersionWindows) {
    // format: whether array items, constant switch limits (integer, float)
    // and constant diverter limits travel.
    struct Case {
        Qd::s32 format;
        bool items, intSwitch, floatSwitch, diverter;
    };
    // Array items are absent in format 6 and present from 7 on. Float limits of the constant
    // switch travel in 7 and 8 only, integer ones in 6 to 8, and the diverter limits in all four
    // rows.
    const Case cases[] = {
        {6, false, true, false, true},
        {7, true, true, true, true},
        {8, true, true, true, true},
        {12, true, false, false, true},
    };
    for (const Case& k : cases) {
        Rig r;
        auto* a = static_cast<GLArrayOf<Qd::s64>*>(r.make("ArrayINT2", "a"));
        auto* si = static_cast<ConstSwitchINT*>(r.make("ConstSwitchINT2", "si"));
        auto* sf = static_cast<ConstSwitchFLOAT*>(r.make("ConstSwitchFLOAT2", "sf"));
        auto* dv = static_cast<ConstDiverterVOID*>(r.make("ConstDiverterVOID2", "dv"));
        r.start();
        // This has to follow start(), which sets the format to 12. The same format then applies to
        // both the save and the restore.
        r.e.snapshotFormat = k.format;
        a->items[0] = 1;
        si->limits[0] = 2;
        sf->limits[0] = 3.0f;
        dv->limits[0] = 4;
        Snapshot snap;
        ASSERT_TRUE(snap.save(r.e));
        a->items[0] = 10;
        si->limits[0] = 20;
        sf->limits[0] = 30.0f;
        dv->limits[0] = 40;
        snap.restore(r.e);
        EXPECT_EQ(a->items[0], k.items ? 1 : 10) << k.format;
        EXPECT_EQ(si->limits[0], k.intSwitch ? 2 : 20) << k.format;
        EXPECT_EQ(sf->limits[0], k.floatSwitch ? 3.0f : 30.0f) << k.format;
        EXPECT_EQ(dv->limits[0], k.diverter ? 4 : 40) << k.format;
    }
}

TEST(RoutingSnapshots, TruncatedReferenceGivesNoObject) {
    // Object 0 is a state holder too: a short read must not bind to it.
    for (Qd::u32 cut : {1u, 2u}) {
        Rig r;
        r.make("IntNumber", "zero");
        r.make("IntNumber", "h");
        // The array is made last so that its reference closes the record, where the cut falls. An
        // object added after it would move the cut elsewhere.
        auto* sa = static_cast<StateArrayINT*>(r.make("StateArrayINT2", "sa"));
        r.set(sa, "StateHolder", "h");
        r.start();
        Snapshot snap;
        ASSERT_TRUE(snap.save(r.e));
        // The record ends with the holder's two index bytes.
        snap.restore(r.e, snap.size - cut);
        EXPECT_EQ(sa->stateHolder, nullptr) << cut;
    }
}

TEST(RoutingSnapshots, DestroyingArraysGivesTheirTextsBack) {
    // The pool is shared by the whole process, so the count is compared with its value at the
    // start and not with zero.
    Qd::u32 before = GLStringPool::instance().liveCount();
    {
        // The inner block destroys the rig, and with it the engine, before the final count is
        // taken.
        Rig r;
        GLTarget* s = r.make("ArraySTRING4", "s");
        GLTarget* sa = r.make("StateArraySTRING2", "sa");
        GLTarget* ab = r.make("AssertBoxSTRING", "ab");
        r.start();
        for (const char* t : {"one", "two", "three"})
            callOnText(s, "set", t);
        static_cast<StateArraySTRING*>(sa)->items[0].assignText("held");
        static_cast<AssertBoxBase*>(ab)->haFalse_akkor_megall.assignText("text");
        r.e.resetPass();
        callOnText(s, "set", "again");
        // Without this check the final comparison would also pass if no text had ever reached the
        // pool.
        EXPECT_GT(GLStringPool::instance().liveCount(), before);
    }
    EXPECT_EQ(GLStringPool::instance().liveCount(), before);
}

TEST(RoutingSnapshots, ObjectListsWrittenWithBracesReadBack) {
    // "{A, B}" as the object dump writes it, read by the text loader.
    registerRoutingTypes();
    BlocksEngine e;
    // The numbers given to create() are positions in the type table: 0 is Timer and 1 is
    // ReplicatorVOID.
    const char text[] = "bd = \"lists\"\n"
                        "def build():\n"
                        "    setupTypeTable([\n"
                        "        \"Timer\",\n"
                        "        \"ReplicatorVOID\",\n"
                        "    ])\n"
                        "    t = create(0, \"t\")\n"
                        "    a = create(1, \"a\")\n"
                        "    b = create(1, \"b\")\n"
                        "    t.Callbacks = {a, b}\n"
                        "    return\n";
    // The length leaves out the terminating zero that sizeof counts.
    ASSERT_TRUE(glLoadLogicText(text, sizeof text - 1, e));
    auto* t = static_cast<Timer*>(e.findObject("t"));
    // A wrong count must stop the test here, because the next lines index the list.
    ASSERT_EQ(t->Callbacks.count(), 2);
    EXPECT_EQ(t->Callbacks[0], e.findObject("a"));
    EXPECT_EQ(t->Callbacks[1], e.findObject("b"));
    EXPECT_NE(t->toText().find("Callbacks = {a, b}"), std::string::npos);
}

TEST(RoutingSnapshots, CutAndCorruptedRecordsOfTheDemoTableAreSafe) {
    // Every prefix and a run of corrupted copies of a snapshot of the demo
    // description are read back and the table runs on: no crash, no read
    // outside the objects (the sanitizer build checks).
    registerRoutingTypes();
    std::string path = KV_SOURCE_DIR;
    path.append("/data/logic/routing.py");
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    BlocksEngine e;
    ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e));
    e.snapshotFormat = 12;
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass();
    // Refusal lines caused by damaged records go into this capture instead of the previous sink.
    LogCapture quiet;
    glEmitGameStart(e);
    runFrames(e, 4, 1.0f / 60.0f);
    Snapshot good;
    ASSERT_TRUE(good.save(e));
    // The corruption rounds write into good.bytes, so a clean copy is kept to start each round
    // from.
    std::vector<Qd::u8> original(good.bytes.begin(), good.bytes.begin() + good.size);
    // Both ends are included: length 0 is an empty record and the last pass is the whole one. The
    // engine is not rebuilt in between, so each restore meets the state the previous one left.
    for (Qd::u32 n = 0; n <= good.size; ++n) {
        good.restore(e, n);
        // Running a frame makes the blocks use what was just restored, so a bad value would show
        // up here and not only while reading.
        runFrames(e, 1, 1.0f / 60.0f);
    }
    // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
    Qd::u32 seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::copy(original.begin(), original.end(), good.bytes.begin());
        for (int k = 0; k < 8; ++k) {
            // Unsigned arithmetic wraps at 32 bits by definition. The first step turns 12345 into
            // 87628868, so the byte at 342300 modulo the record size becomes 5.
            seed = seed * 1664525u + 1013904223u;
            good.bytes[(seed >> 8) % good.size] = static_cast<Qd::u8>(seed >> 24);
        }
        good.restore(e);
        runFrames(e, 1, 1.0f / 60.0f);
    }
    // The frames above wrote to the shared trace, which is emptied so that later tests do not find
    // this text.
    BlockTrace::instance().text.clear();
    BlockTrace::instance().frame = 0;
}
