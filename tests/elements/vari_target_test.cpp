// Vari-targets: a ball push locks the target and the interface reports hit,
// depth, lock and unlock; the interface follows its owner; the functions
// retune the body only.
#include "tests/elements/target_panel_support.h"

#include "logic/blocks/resource_owner.h"
#include "physics/vari_target.h"
#include "table/elements/vari_target.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
const char* const Body = R"(    mode = create(0, "mode")
    vt = create(1, "vt")
    vti = create(2, "vti")
    p_hit = create(3, "hit")
    p_locked = create(3, "locked")
    p_peek = create(3, "peek")
    p_unlocked = create(3, "unlocked")
    p_depth = create(3, "depth")
    vt.geometry = "vt_node"
    vt.maxDistance = 0.02
    vt.lockTime = 0.05
    vt.massInverse = 20.0
    vt.strength = 400.0
    vti.Owner = mode
    vti.Resource = vt
    vti.connect(hit, p_hit, v)
    vti.connect(targetLocked, p_locked, v)
    vti.connect(peek, p_peek, f)
    vti.connect(targetUnlocked, p_unlocked, v)
    vti.connect(posUpTo0, p_depth, f)
)";

struct VariRig : Elem2Engine {
    VariRig() {
        addBoxNode("vt_node", elem2At({0, 0, 0}), {0, 0, -0.02f}, {0.02f, 0.03f, 0.02f});
        EXPECT_TRUE(load(elem2Description({"ResourceOwner", "VariTarget", "VariTargetInterface", "Elem2Probe"}, Body)));
    }
    Physics::VariTarget& body() { return *object<GLVariTarget>("vt").body; }
    VariTargetInterface& vti() { return object<VariTargetInterface>("vti"); }
    GLResourceOwner& mode() { return object<GLResourceOwner>("mode"); }
};

// The trace with runs of one probe's lines folded: "name xN" per run.
std::string folded(const std::string& trace) {
    std::istringstream in(trace);
    std::string line, last, out;
    int run = 0;
    auto flush = [&] {
        if (run)
            out += last + (run > 1 ? " x" + std::to_string(run) : "") + "\n";
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string frame, probe;
        words >> frame >> probe;
        if (probe == last) {
            ++run;
            continue;
        }
        flush();
        last = probe;
        run = 1;
    }
    flush();
    return out;
}
} // namespace

TEST(VariTargetElement, APushLocksTheTargetAndTheInterfaceTracesTheCycle) {
    VariRig r;
    ASSERT_NE(r.object<GLVariTarget>("vt").body, nullptr);
    EXPECT_EQ(r.body().lockTime, 0.05f);
    EXPECT_EQ(r.body().registrationThreshold, 0.1f);
    r.call("mode", "activate");
    r.call("vti", "setOn");
    r.addBall({-0.03f, 0.015f, 0}, {2.0f, 0, 0});
    r.frames(240);
    const std::string& t = elem2Trace();
    // hit, growing then standing depth, the lock with its depth, the
    // unlock report on the next frame without a hit, then the spring back.
    std::string f = folded(t);
    // The ball drives the target to its travel limit, where it locks; the
    // ball's second touch restarts the lock; then the spring brings it back.
    EXPECT_EQ(f, "hit\n"
                 "depth x2\n"
                 "locked\n"
                 "peek\n"
                 "depth\n"
                 "unlocked\n"
                 "depth x2\n"
                 "hit\n"
                 "locked\n"
                 "peek\n"
                 "depth\n"
                 "unlocked\n"
                 "depth x24\n")
        << t;
    // "peek" carries the depth of the lock frame's "posUpTo0".
    size_t peek = t.find(" peek ");
    ASSERT_NE(peek, std::string::npos);
    std::string peekLine = t.substr(t.rfind('\n', peek) + 1);
    peekLine = peekLine.substr(0, peekLine.find('\n'));
    std::string frame = peekLine.substr(0, peekLine.find(' '));
    std::string value = peekLine.substr(peekLine.rfind(' ') + 1);
    EXPECT_NE(t.find(frame + " depth " + value + "\n"), std::string::npos) << t;
    // Back at rest: no more depth reports.
    EXPECT_EQ(r.body().getDistance(), 0.0f);
    elem2Trace().clear();
    r.frames(10);
    EXPECT_EQ(elem2Trace(), "");
}

TEST(VariTargetElement, TheInterfaceFollowsItsOwner) {
    VariRig r;
    struct Step {
        const char* action;
        bool processing;
        bool last;
    };
    const Step steps[] = {
        {"setOn", false, true},        // owner not running: only the wish is kept
        {"activate", false, true},     // no AutoOn: nothing switches
        {"setOn", true, true},         // runs: on, the wish untouched
        {"pause", false, true},        // pause remembers "on" and switches off
        {"setOff", false, false},      // paused: only the wish
        {"resume", false, false},      // applies the wish: off
        {"setOn", true, false},        //
        {"pause+release", false, true},
        {"resume", true, true},
        {"deactivate", false, true},   // the release switches off
    };
    for (const Step& s : steps) {
        std::string a = s.action;
        if (a == "pause")
            r.mode().pause(false);
        else if (a == "pause+release")
            r.mode().pause(true);
        else if (a == "resume")
            r.mode().resume();
        else if (a == "activate" || a == "deactivate")
            r.call("mode", s.action);
        else
            r.call("vti", s.action);
        EXPECT_EQ(r.vti().active != 0, s.processing) << a;
        EXPECT_EQ(r.vti().LastProcessEnabled != 0, s.last) << a;
    }
}

TEST(VariTargetElement, FunctionsActOnTheBodyOnlyWhileTheOwnerRuns) {
    VariRig r;
    r.body().lockTimer = 0.5f;
    r.callFloat("vti", "setStrength", 10.0f);
    r.call("vti", "unlock");
    EXPECT_EQ(r.body().strength, 400.0f);
    EXPECT_EQ(r.body().lockTimer, 0.5f);
    r.call("mode", "activate");
    r.callFloat("vti", "setStrength", 10.0f);
    r.callFloat("vti", "setLockTime", 0.3f);
    r.vti().Hitted = 1;
    r.call("vti", "unlock");
    EXPECT_EQ(r.body().strength, 10.0f);
    EXPECT_EQ(r.body().lockTime, 0.3f);
    EXPECT_EQ(r.body().lockTimer, -1.0f);
    EXPECT_EQ(r.vti().Hitted, 0);
    // The properties keep their values.
    EXPECT_EQ(r.object<GLVariTarget>("vt").strength, 400.0f);
    EXPECT_EQ(r.object<GLVariTarget>("vt").lockTime, 0.05f);
    // The reset pass cancels a lock, keeps the depth, and switches the interface off.
    r.call("vti", "setOn");
    r.vti().Locked = 1;
    r.body().lockTimer = 0.5f;
    r.body().distance = 0.01f;
    r.resetPass();
    EXPECT_EQ(r.body().lockTimer, -1.0f);
    EXPECT_EQ(r.body().distance, 0.01f);
    EXPECT_FALSE(r.vti().active);
    EXPECT_EQ(r.vti().Locked, 0);
}

TEST(VariTargetElement, AMissingNodeLeavesTheTargetWithoutBodyAndTheInterfaceInert) {
    Elem2Engine e;
    ASSERT_TRUE(e.load(elem2Description({"ResourceOwner", "VariTarget", "VariTargetInterface", "Elem2Probe"}, Body)));
    EXPECT_EQ(e.object<GLVariTarget>("vt").body, nullptr);
    e.call("mode", "activate");
    e.call("vti", "setOn");
    e.call("vti", "unlock");
    e.callFloat("vti", "setStrength", 3.0f);
    e.frames(3, 1.0f / 240.0f, false);
    EXPECT_EQ(elem2Trace(), "");
}

// A hit seen before a save survives its read (rejoining the process list
// clears it otherwise), and the read state saves the bytes it came from.
TEST(VariTargetElement, AHitSurvivesASnapshotRead) {
    VariRig r;
    r.call("mode", "activate");
    r.call("vti", "setOn");
    ASSERT_NE(r.vti().active, 0);
    r.vti().Hitted = 1;
    std::vector<Qd::u8> saved, again;
    ASSERT_TRUE(r.saveState(saved));
    r.vti().Hitted = 0;
    ASSERT_TRUE(r.restoreState(saved));
    EXPECT_EQ(r.vti().Hitted, 1);
    EXPECT_NE(r.vti().active, 0);
    ASSERT_TRUE(r.saveState(again));
    EXPECT_TRUE(again == saved);
}
