// Display interfaces, events, the display step and the clearer: signal
// traces of showing, ending, clearing, forwarding and queueing, and golden
// frames of the paint order.
#include "tests/dmd/dmd_scene.h"

#include "logic/blocks/resource_owner.h"

#include <gtest/gtest.h>

namespace {
const std::string& trace() { return DmTrace::instance().text; }
} // namespace

TEST(DmdInterface, ShowEndAndChainTrace) {
    DmScene s("scene_basic.py");
    ASSERT_NE(s.dm, nullptr);
    s.traceSignals({"ev_logo", "ev_hello", "ev_score", "hi", "lo"});
    s.call("em_logo", "emit");
    s.frames(3);
    std::string logo = s.ascii();
    s.call("em_hello", "emit");
    s.frames(1);
    std::string hello = s.ascii();
    s.frames(5);
    std::string score = s.ascii();
    s.frames(6);
    EXPECT_EQ(trace(), "0 ev_logo.emitted DMI_AND_Data_Ref[lo,none]\n"
                       "3 ev_hello.emitted DMI_AND_Data_Ref[hi,none]\n"
                       // hi covers lo, which clears itself (ClearIfNotVisible)
                       "4 ev_logo.anim_end DMI_AND_Data_Ref[lo,none]\n"
                       "8 ev_hello.msg_end DMI_AND_Data_Ref[hi,none]\n"
                       "8 chain DMI_AND_Data_Ref[hi,none]\n"
                       "8 score 1000 at bumper_1 millions\n"
                       "8 ev_score.emitted DMI_AND_Data_Ref[hi,'1,000']\n"
                       "12 ev_score.msg_end DMI_AND_Data_Ref[hi,'1,000']\n"
                       "12 ev_score.last_message_end DMI_AND_Data_Ref[hi,'1,000']\n"
                       "12 hi.finished\n");
    EXPECT_EQ(s.dm->active.count(), 0);
    EXPECT_EQ(s.dm->current, s.get<DMInterfaceBase>("hi"));
    EXPECT_EQ(logo + hello + score, dmGolden("golden_scene_basic.txt", logo + hello + score));
    // Nothing running: the frame is all shade 0.
    EXPECT_EQ(s.ascii().find_first_not_of(".\n"), std::string::npos);
}

TEST(DmdInterface, StartPriorities) {
    struct Case {
        const char* owner;
        Qd::s64 delta;
        Qd::s32 priority;
    } cases[] = {{nullptr, 0, 25}, {nullptr, 7, 7}, {"owner", 7, 37}};
    for (const Case& c : cases) {
        DmScene s("scene_basic.py");
        auto* i = s.get<DMInterface>("lo");
        auto* owner = dynamic_cast<GLResourceOwnerBase*>(
            s.e.createObject(GLStr::fromText("ResourceOwner"), GLStr::fromText("owner"), GLStr::fromText("owner"), true));
        ASSERT_NE(owner, nullptr);
        owner->priority = 30;
        i->Owner = c.owner ? owner : nullptr;
        i->priorityDelta = c.delta;
        i->onStart();
        EXPECT_EQ(i->Priority, c.priority);
    }
}

TEST(DmdInterface, ClearReportsQueueOrForwardReentrantEvents) {
    {
        DmScene s("scene_queue.py");
        s.traceSignals({"ev_a", "ev_b", "q"});
        s.emitOn("ev_a", "q", "d");
        s.call("q", "clear");
        EXPECT_EQ(trace(), "0 ev_a.emitted DMI_AND_Data_Ref[q,'d']\n"
                           "0 relay DMI_AND_Data_Ref[q,'d']\n"
                           "0 ev_a.last_message_end DMI_AND_Data_Ref[q,'d']\n"
                           // queued during the clear, shown right after it
                           "0 ev_b.emitted DMI_AND_Data_Ref[q,'d']\n");
        EXPECT_EQ(s.get<DMInterface>("q")->Messages.count(), 1);
    }
    {
        DmScene s("scene_queue.py");
        s.traceSignals({"ev_a", "ev_b", "f"});
        s.emitOn("ev_a", "f", "d");
        s.call("f", "clear");
        EXPECT_EQ(trace(), "0 ev_a.emitted DMI_AND_Data_Ref[f,'d']\n"
                           "0 relay DMI_AND_Data_Ref[f,'d']\n"
                           // forwarded: emitted and its end at once, nothing shown
                           "0 ev_b.emitted DMI_AND_Data_Ref[f,'d']\n"
                           "0 ev_b.msg_end DMI_AND_Data_Ref[f,'d']\n"
                           // the clear's depth still open: no report for ev_b
                           "0 ev_a.last_message_end DMI_AND_Data_Ref[f,'d']\n");
        EXPECT_EQ(s.get<DMInterface>("f")->Messages.count(), 0);
        EXPECT_EQ(s.get<DMInterface>("f")->getStateInt(), 0);
    }
    {
        // clearWithoutMessageQueue forwards instead of queueing.
        DmScene s("scene_queue.py");
        s.traceSignals({"ev_b"});
        s.emitOn("ev_a", "q");
        s.call("q", "clearWithoutMessageQueue");
        EXPECT_EQ(trace(), "0 relay DMI_AND_Data_Ref[q,none]\n"
                           "0 ev_b.emitted DMI_AND_Data_Ref[q,none]\n"
                           "0 ev_b.msg_end DMI_AND_Data_Ref[q,none]\n");
        EXPECT_TRUE(s.get<DMInterface>("q")->usingEventQueue);
    }
}

TEST(DmdInterface, ForwardingCascadeSkipsRepeatsAndDisabledEvents) {
    DmScene s("scene_queue.py");
    s.traceSignals({"ev_c", "ev_skip", "f"});
    // ev_c is not available on f while q (same priority) shows a message.
    s.emitOn("ev_a", "q");
    s.frames(1);
    ASSERT_EQ(s.dm->current, s.get<DMInterfaceBase>("q"));
    DmTrace::instance() = DmTrace{};
    s.emitOn("ev_c", "f");
    s.emitOn("ev_skip", "f");
    EXPECT_EQ(trace(), "0 again DMI_AND_Data_Ref[f,none]\n"
                       // second visit within the cascade
                       "0 ev_c.eventSkipped\n"
                       "0 score -50 at none millions\n"
                       "0 ev_c.msg_end DMI_AND_Data_Ref[f,'-50']\n"
                       "0 ev_c.last_message_end DMI_AND_Data_Ref[f,none]\n"
                       "0 ev_skip.eventSkipped\n");
    EXPECT_TRUE(s.get<DMInterface>("f")->Cleared.empty());
}

TEST(DmdInterface, MessageEndsReplacementsAndClearedReports) {
    DmScene s("scene_queue.py");
    s.traceSignals({"ev_b", "ev_skip", "f"});
    auto* f = s.get<DMInterface>("f");
    // Shown, a negative score awards nothing and the data stays empty.
    s.get<Event>("ev_skip")->score = -50;
    s.get<Event>("ev_skip")->msg = s.get<MessageBase>("m_a");
    s.emitOn("ev_skip", "f");
    s.frames(1);
    // A later message of another template ends the earlier one naturally,
    // the last one also with last_message_end; one of the same template
    // replaces it without a report.
    s.emitOn("ev_b", "f", "1");
    s.emitOn("ev_b", "f", "2");
    EXPECT_EQ(f->Messages.count(), 1);
    // Cleared: an event that reports natural ends only gets msg_cleared.
    s.get<Event>("ev_b")->endReport_Only_NaturalDeath = true;
    s.call("f", "clear");
    EXPECT_EQ(trace(), "0 ev_skip.emitted DMI_AND_Data_Ref[f,none]\n"
                       "1 ev_skip.msg_end DMI_AND_Data_Ref[f,none]\n"
                       "1 ev_skip.last_message_end DMI_AND_Data_Ref[f,none]\n"
                       "1 ev_b.emitted DMI_AND_Data_Ref[f,'1']\n"
                       "1 ev_b.emitted DMI_AND_Data_Ref[f,'2']\n"
                       "1 ev_b.msg_cleared DMI_AND_Data_Ref[f,'2']\n");
    // An event with neither animation nor message runs for one update.
    DmTrace::instance() = DmTrace{};
    s.e.createObject(GLStr::fromText("Event"), GLStr::fromText("bare"), GLStr::fromText("bare"), true);
    s.emitOn("bare", "f");
    EXPECT_TRUE(f->Run);
    s.frames(1);
    EXPECT_FALSE(f->Run);
    EXPECT_EQ(trace(), "1 f.finished\n");
}

TEST(DmdInterface, AvailabilityFollowsTheCurrentInterfacesPriority) {
    for (Qd::s32 qPriority : {20, 19}) {
        DmScene s("scene_queue.py");
        s.get<DMInterface>("q")->Priority = qPriority;
        s.emitOn("ev_a", "q");
        s.frames(1);
        s.emitOn("ev_b", "f");
        // Equal or higher on top with a message: forwarded; lower: shown.
        EXPECT_EQ(s.get<DMInterface>("f")->Messages.count(), qPriority >= 20 ? 0 : 1) << qPriority;
    }
}
