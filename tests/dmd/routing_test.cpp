// The display routing blocks: case tables for selection by number, state,
// limits and game mode; the random switch's bag; report boxes; and the
// PDMING family carrying the same rules.
#include "tests/dmd/dmd_scene.h"

#include "logic/blocks/number_variable.h"
#include "logic/blocks/resource_owner.h"
#include "table/dmd/dmd_routing.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// Each test builds its own router, so blocks, connections and traced signals of one test are not
// seen by the next. The value has no interface and the text "v", which is enough to recognise it
// in a trace line.
struct Router {
    DmScene s{"scene_basic.py"};
    DMI_AND_Data_Ref value{nullptr, dmText("v")};
    // Creates the block through the engine by its type name, as table content would. A failed
    // creation is only recorded as an expectation and null is still returned, since an assertion
    // cannot leave a function that returns a value.
    GLTarget* make(const char* type, const char* name) {
        GLTarget* o = s.e.createObject(GLStr::fromText(type), GLStr::fromText(name), GLStr::fromText(name), true);
        EXPECT_NE(o, nullptr) << type;
        return o;
    }
    // Which outputs received the value, in order.
    std::string route(GLTarget* block, const char* function = "input") {
        // The trace is one shared instance, so it is emptied first; otherwise signals from earlier
        // calls would be counted for this one.
        DmTrace::instance() = DmTrace{};
        s.call(block->name.text, function, &value);
        std::string out;
        const std::string& t = DmTrace::instance().text;
        // Reads one output name per trace line: in "0 b.Signal5 ..." the name is found at 2, the
        // output starts at 4 and ends at the next space, giving "Signal5;". Jumping to the line's
        // end keeps the payload from matching. Outputs appear only for a block already passed to
        // traceSignals.
        for (size_t at = 0; (at = t.find(block->name.text, at)) != std::string::npos;) {
            size_t dot = at + block->name.length + 1, end = t.find(' ', dot);
            size_t nl = t.find('\n', dot);
            out += t.substr(dot, (end < nl ? end : nl) - dot) + ";";
            at = nl;
        }
        return out;
    }
};
} // namespace

TEST(DmdRouting, CaseSelectsByNumber) {
    Router r;
    GLTarget* c = r.make("CaseDMI_AND_Data_Ref", "c");
    EXPECT_EQ(c->instanceSize, 2);
    r.s.traceSignals({"c"});
    EXPECT_EQ(r.route(c), "Signal1;");
    // The payload of "case" counts from zero: 1 selects Signal2, and 2 is already past a block of
    // size 2.
    Qd::s64 one = 1, two = 2;
    r.s.call("c", "case", &one);
    EXPECT_EQ(r.route(c), "Signal2;");
    r.s.call("c", "case", &two); // beyond the size: ignored
    EXPECT_EQ(r.route(c), "Signal2;");
    // The number in the function name counts from one and is not held to the instance size: case5
    // selects Signal5 on a block of size 2.
    r.s.call("c", "case5");
    EXPECT_EQ(r.route(c), "Signal5;");
    c->reset();
    EXPECT_EQ(r.route(c), "Signal1;");
}

TEST(DmdRouting, StateBlocksCaseTable) {
    struct Case {
        const char* type;
        double state;
        bool rangeCheck;
        const char* limits; // limit_1.. as numbers, '-' unset
        const char* expected;
    } cases[] = {
        {"StateDiverterDMI_AND_Data_Ref5", 3, false, "-3--3", "Signal5;"},
        {"StateDiverterDMI_AND_Data_Ref4", 3, false, "-3--3", "Signal2;"},
        {"StateDiverterDMI_AND_Data_Ref4", 7, false, "-3--3", "Else;"},
        {"StateSwitchX3DMI_AND_Data_Ref", 15, false, "012", "Signal2;"},
        {"StateSwitchX3DMI_AND_Data_Ref", -1, false, "012", "Else;"},
        {"StateCaseDMI_AND_Data_Ref4", 9, false, "", "Signal3;"},
        {"StateCaseDMI_AND_Data_Ref4", 9, true, "", "outOfRange;"},
        {"StateCaseDMI_AND_Data_Ref3", 7, false, "", "Signal2;"},
        {"StateCaseDMING4", 1, true, "", "Signal1;"},
        {"StateDiverterDMING2", 3, false, "-3", "Signal2;"},
    };
    // A new scene for each row, because the names "state" and "b" are used again and limits left
    // by one row must not reach the next.
    for (const Case& c : cases) {
        Router r;
        auto* holder = dynamic_cast<IntNumber*>(r.make("IntNumber", "state"));
        holder->Number = static_cast<Qd::s64>(c.state);
        GLTarget* b = r.make(c.type, "b");
        Qd::s32 p = b->findProperty(GLStr::fromText("StateHolder"));
        ASSERT_GE(p, 0) << c.type;
        // setProperty takes the address of the value, so an object property needs a GLTarget*
        // variable to point at, not the holder itself.
        GLTarget* h = holder;
        b->setProperty(p, &h);
        for (Qd::s32 i = 0; c.limits[i]; ++i) {
            std::string name = "limit_" + std::to_string(i + 1);
            // The sixth letter of the type tells the switches from the diverters and cases. For a
            // switch "012" becomes the limits 0, 10 and 20, so state 15 falls in the second range
            // and -1 below the first; for a diverter a '3' stays 3.
            float v = c.limits[i] == '-' ? GLUnsetFloat : static_cast<float>(c.limits[i] - '0') * (c.type[5] == 'S' ? 10.0f : 1.0f);
            b->setProperty(b->findProperty(GLStr::fromText(name.c_str())), &v);
        }
        if (c.rangeCheck) {
            bool on = true;
            b->setProperty(b->findProperty(GLStr::fromText("RangeCheck")), &on);
        }
        r.s.traceSignals({"b"});
        PDMING none = nullptr;
        // route() sends a DMI_AND_Data_Ref, which is the wrong payload for this family, so these
        // blocks are called with a null PDMING that traces as "none".
        if (std::string(c.type).find("DMING") != std::string::npos) {
            DmTrace::instance() = DmTrace{};
            r.s.call("b", "input", &none);
            const std::string& t = DmTrace::instance().text;
            // Drops the ';' of the expected text, so "Signal1;" becomes "0 b.Signal1 none". The
            // whole trace is compared, so a second output firing would fail too.
            std::string want = "0 b." + std::string(c.expected, std::strlen(c.expected) - 1) + " none\n";
            EXPECT_EQ(t, want) << c.type;
        } else {
            EXPECT_EQ(r.route(b), c.expected) << c.type << " state " << c.state;
        }
    }
}

TEST(DmdRouting, ReplicatorsGameModesAndReports) {
    Router r;
    GLTarget* rep = r.make("ReplicatorDMI_AND_Data_Ref", "rep");
    r.s.traceSignals({"rep"});
    // Each "Signal1;" is 8 characters, so 24 cover the first three outputs in order; whatever
    // follows is not compared.
    EXPECT_EQ(r.route(rep).substr(0, 24), "Signal1;Signal2;Signal3;");

    auto* owner = dynamic_cast<GLResourceOwner*>(r.make("ResourceOwner", "owner"));
    ASSERT_NE(owner, nullptr);
    auto* gm = dynamic_cast<GameModeSwitchDMI_AND_Data_Ref*>(r.make("GameModeSwitchDMI_AND_Data_Ref", "gm"));
    r.s.traceSignals({"gm"});
    EXPECT_EQ(r.route(gm), "notRunning;"); // no owner
    gm->resource_owner = owner;
    owner->Activated = 1;
    EXPECT_EQ(r.route(gm), "running;");
    // The owner is still activated here, so this shows that a pause outweighs activation.
    owner->Paused = 1;
    EXPECT_EQ(r.route(gm), "notRunning;");

    auto* box = dynamic_cast<ReportBoxDMI_AND_Data_Ref*>(r.make("ReportBoxDMI_AND_Data_Ref", "box"));
    auto* reporter = dynamic_cast<ReporterDMI_AND_Data_Ref*>(r.make("ReporterDMI_AND_Data_Ref", "reporter"));
    r.s.traceSignals({"box"});
    EXPECT_EQ(r.route(reporter, "report"), ""); // no box: dropped
    reporter->ReportBox = box;
    DmTrace::instance() = DmTrace{};
    r.s.call("reporter", "report", &r.value);
    EXPECT_EQ(DmTrace::instance().text, "0 box.Report DMI_AND_Data_Ref[none,'v']\n");
}

TEST(DmdRouting, CircularRandomSwitchUsesEachOutputOncePerRound) {
    Router r;
    // The minimum distance of 1 goes in before onStart, and so do the connections, because the bag
    // is filled there.
    GLTarget* sw = r.make("CircularRandomSwitchDMI_AND_DataRef4", "sw");
    Qd::s64 distance = 1;
    sw->setProperty(sw->findProperty(GLStr::fromText("minDistance")), &distance);
    // Only Signal1..Signal3 connected, then the bag is filled at start.
    for (Qd::s32 s = 0; s < 3; ++s) {
        GLStr n = glFamilyMemberName("p", s);
        GLTarget* p = r.s.e.createObject(GLStr::fromText("DmProbe"), n, n, true);
        r.s.e.connect(sw, s, p, p->findFunction(GLStr::fromText("d")));
    }
    sw->onStart();
    // Kept across the rounds, so the first pick of a round is also compared with the last pick of
    // the round before.
    std::string last;
    for (int round = 0; round < 4; ++round) {
        std::set<std::string> seen;
        for (int k = 0; k < 3; ++k) {
            DmTrace::instance() = DmTrace{};
            r.s.call("sw", "input", &r.value);
            // A trace line starts with "0 ", so the two characters from position 2 are the name of
            // the probe that was reached.
            std::string who = DmTrace::instance().text.substr(2, 2);
            EXPECT_NE(who, last);
            last = who;
            seen.insert(who);
        }
        EXPECT_EQ(seen.size(), 3u);
    }
}
