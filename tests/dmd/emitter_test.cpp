// Event emitters and the score forwarder: busy interfaces forward, the top
// path clears first, several keys share a frame, data returns at reset.
#include "tests/dmd/dmd_scene.h"

#include "table/dmd/dmd_emitters.h"

#include <gtest/gtest.h>

namespace {
const std::string& trace() { return DmTrace::instance().text; }
std::string keys(DMInterface* d) {
    std::string out;
    for (const GLPtr<MsgBase>& m : d->Messages)
        out += dmUtf8(m->Txt);
    return out;
}
} // namespace

TEST(DmdEmitters, BusyInterfaceForwardsAndTopClears) {
    DmScene s("scene_emit.py");
    s.traceSignals({"ev_a", "ev_b", "ev_anim"});
    auto* d = s.get<DMInterface>("d");
    s.call("e_anim", "emit");
    s.call("e_calm", "emit");
    // Not shown over the animation: emitted and ended at once.
    EXPECT_EQ(keys(d), "");
    s.call("e_top", "emit");
    EXPECT_EQ(keys(d), "B");
    EXPECT_TRUE(d->Anims.empty());
    EXPECT_EQ(trace(), "0 ev_anim.emitted DMI_AND_Data_Ref[d,none]\n"
                       "0 ev_a.emitted DMI_AND_Data_Ref[d,'calm']\n"
                       "0 ev_a.msg_end DMI_AND_Data_Ref[d,'calm']\n"
                       "0 ev_a.last_message_end DMI_AND_Data_Ref[d,'calm']\n"
                       // the top path clears the animation first
                       "0 ev_anim.anim_end DMI_AND_Data_Ref[d,none]\n"
                       "0 ev_b.emitted DMI_AND_Data_Ref[d,none]\n");
    DmTrace::instance() = DmTrace{};
    s.call("ei", "emitWithData", &static_cast<const GLUcs2&>(dmText("via")));
    EXPECT_EQ(trace(), "0 ev_b.msg_end DMI_AND_Data_Ref[d,none]\n"
                       "0 ev_b.last_message_end DMI_AND_Data_Ref[d,none]\n"
                       "0 ev_b.emitted DMI_AND_Data_Ref[d,'via']\n");
    s.e.resetPass();
    EXPECT_TRUE(s.get<EventEmiter>("e_top")->data.isEmpty());
    EXPECT_EQ(dmUtf8(s.get<EventEmiter>("e_calm")->data), "calm");
}

TEST(DmdEmitters, ThreeKeysShareTheFrameOfTheFirst) {
    DmScene s("scene_emit.py");
    auto* d = s.get<DMInterface>("d");
    EXPECT_EQ(s.get<EventEmiterNG>("ng")->instanceSize, 3);
    s.call("e_top", "emit");
    s.frames(1);
    s.call("ng", "emit");
    EXPECT_EQ(keys(d), "ABW");
    s.frames(1);
    EXPECT_EQ(keys(d), "ABW");
    std::string frame = s.ascii();
    EXPECT_EQ(frame, dmGolden("golden_emit_three.txt", frame));
}

TEST(DmdEmitters, ScoreForwarderNodesAndBusyInterfaces) {
    DmScene s("scene_emit.py");
    s.traceSignals({"ev_w", "ev_there"});
    auto* d = s.get<DMInterface>("d");
    DMI_AND_Data_Ref ref{d, dmText("ignored")};
    s.call("sf_ball", "emit_on_this", &ref);
    EXPECT_EQ(keys(d), "W");
    // d is busy now: the event's chain runs by forwarding, with the score.
    s.call("sf_ball", "emit_on_this", &ref);
    // The target of the event wins over the interface of the value.
    s.call("sf_node", "emit_on_this", &(ref = DMI_AND_Data_Ref{s.get<DMInterface>("other"), GLUcs2()}));
    EXPECT_EQ(trace(), "0 score 500 at none millions\n"
                       "0 ev_w.emitted DMI_AND_Data_Ref[d,'500']\n"
                       "0 score 500 at none millions\n"
                       "0 ev_w.emitted DMI_AND_Data_Ref[d,'500']\n"
                       "0 ev_w.msg_end DMI_AND_Data_Ref[d,'500']\n"
                       "0 ev_w.last_message_end DMI_AND_Data_Ref[d,'500']\n"
                       "0 score 100 at bumper_1 millions\n"
                       "0 ev_there.emitted DMI_AND_Data_Ref[other,'100']\n");
}

TEST(DmdEmitters, UnregisteredKeysShowNothing) {
    DmScene s("scene_emit.py");
    auto* stray = dynamic_cast<Event*>(
        s.e.createObject(GLStr::fromText("Event"), GLStr::fromText("stray"), GLStr::fromText("stray"), false));
    ASSERT_NE(stray, nullptr);
    auto* e = s.get<EventEmiter>("e_top");
    e->key = stray; // never started, so never registered
    s.traceSignals({"stray"});
    s.call("e_top", "emit");
    e->key = nullptr;
    e->DMI = nullptr;
    s.call("e_top", "emit");
    s.call("e_top", "clearDMI");
    EXPECT_EQ(trace(), "");
}
