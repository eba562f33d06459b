// Display state in table snapshots: interfaces keep what they show and whom
// to report to; a hot-seat restore clears them in the late pass; event
// indices that name no object read as none.
#include "tests/dmd/dmd_scene.h"

#include "logic/core/data_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<Qd::u8> save(GLEngine& e) {
    std::vector<Qd::u8> bytes(1u << 16);
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    EXPECT_TRUE(e.saveLogicState(s));
    bytes.resize(s.position);
    return bytes;
}

void restore(GLEngine& e, std::vector<Qd::u8> bytes) {
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    EXPECT_TRUE(e.restoreLogicState(s));
}
} // namespace

TEST(DmdSnapshot, ShowingsAndEndRecordsSurviveARestore) {
    DmScene s("scene_basic.py");
    s.traceSignals({"ev_logo", "ev_hello", "lo", "hi"});
    s.call("em_logo", "emit");
    s.call("em_hello", "emit");
    s.frames(2);
    std::vector<Qd::u8> saved = save(s.e);
    s.call("hi", "clear");
    s.call("lo", "clear");
    restore(s.e, saved);
    auto* hi = s.get<DMInterface>("hi");
    auto* lo = s.get<DMInterface>("lo");
    EXPECT_TRUE(hi->Run);
    EXPECT_EQ(hi->Messages.count(), 1);
    EXPECT_EQ(hi->MsgEnd.count(), 1);
    // Both listed again; lo's animation has its interface back.
    EXPECT_EQ(s.dm->active.count(), 2);
    ASSERT_EQ(lo->Anims.count(), 1);
    EXPECT_EQ(lo->Anims[0]->getInterfaceCount(), 1);
    EXPECT_EQ(save(s.e), saved);
    // The restored message still reports its end to its event.
    DmTrace::instance() = DmTrace{};
    s.frames(5);
    EXPECT_NE(DmTrace::instance().text.find("ev_hello.msg_end DMI_AND_Data_Ref[hi,none]"), std::string::npos);
}

TEST(DmdSnapshot, HotseatRestoreClearsInTheLatePass) {
    DmScene s("scene_basic.py");
    s.traceSignals({"ev_hello", "ev_score"});
    s.call("em_hello", "emit");
    std::vector<Qd::u8> saved = save(s.e);
    DmTrace::instance() = DmTrace{};
    s.e.hotseat = true;
    restore(s.e, saved);
    s.e.hotseat = false;
    auto* hi = s.get<DMInterface>("hi");
    ASSERT_EQ(hi->Messages.count(), 1);
    EXPECT_TRUE(hi->Messages[0]->Key.equalsText("m_points"));
    EXPECT_EQ(DmTrace::instance().text, "0 ev_hello.msg_end DMI_AND_Data_Ref[hi,none]\n"
                                         "0 chain DMI_AND_Data_Ref[hi,none]\n"
                                         // shown again once the late clear is over
                                         "0 score 1000 at bumper_1 millions\n"
                                         "0 ev_score.emitted DMI_AND_Data_Ref[hi,'1,000']\n");
}

TEST(DmdSnapshot, EventEntriesReadRangeChecked) {
    DmScene s("scene_basic.py");
    GLDMIEventEntryPVP provider;
    struct Case {
        std::vector<Qd::u8> bytes;
        bool hasEvent;
    } cases[] = {
        {{0xFF, 0xFF, 0, 0}, false},
        {{0x7F, 0x00, 0, 0}, false}, // past the object count
        {{0x00}, false},             // cut short: none, not object 0
    };
    for (Case& c : cases) {
        DataBufferStream in;
        in.openRaw(c.bytes.data(), static_cast<Qd::u32>(c.bytes.size()));
        DMIEventEntry e{reinterpret_cast<Event*>(&provider), GLUcs2()};
        provider.readBuffer(&s.e, in, e, 12);
        EXPECT_EQ(e.event != nullptr, c.hasEvent);
    }
    // An index of an object that is not an event reads as none too.
    Event* ev = s.get<Event>("ev_hello");
    GLTarget* notEvent = s.find("hi");
    for (GLTarget* o : {static_cast<GLTarget*>(ev), notEvent}) {
        std::vector<Qd::u8> bytes(16);
        DataBufferStream out;
        out.openRaw(bytes.data(), 16);
        glBufferWriteU16(out, o->objectIndex);
        DataBufferStream in;
        in.openRaw(bytes.data(), 16);
        DMIEventEntry e;
        provider.readBuffer(&s.e, in, e, 12);
        EXPECT_EQ(e.event, o == ev ? ev : nullptr);
    }
    GLBlockAllocator allocator;
    GLStr text;
    provider.toText(text, allocator, DMIEventEntry{ev, dmText("d")});
    EXPECT_TRUE(text.equalsText("{ev_hello,d}"));
    EXPECT_TRUE((DMIEventEntry{ev, dmText("d")} == DMIEventEntry{ev, dmText("d")}));
    EXPECT_FALSE((DMIEventEntry{ev, dmText("d")} == DMIEventEntry{nullptr, dmText("d")}));
}

TEST(DmdSnapshot, RestoredEntriesThatNameNoObjectAreDropped) {
    DmScene s("scene_basic.py");
    s.call("em_hello", "emit");
    auto* hi = s.get<DMInterface>("hi");
    // What a record naming no object restores into the containers.
    hi->Messages.append(GLPtr<MsgBase>());
    hi->Anims.append(nullptr);
    hi->MsgEnd.insert(GLPtr<MsgBase>(), DMIEventEntry{});
    hi->Cleared.append(nullptr);
    EXPECT_FALSE(hi->afterSnapshotRead());
    EXPECT_EQ(hi->Messages.count(), 1);
    EXPECT_EQ(hi->Anims.count(), 0);
    EXPECT_EQ(hi->MsgEnd.count(), 1);
    EXPECT_EQ(hi->Cleared.count(), 0);
    s.frames(10);
    EXPECT_FALSE(hi->Run);
}
