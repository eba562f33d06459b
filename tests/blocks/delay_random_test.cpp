// Random choices: the bounded draw, the bag and distance rules of the
// circular switch (and its end when every output is a recent pick), and the
// weighted choice's distribution and memory.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/logic_random.h"
#include "logic/blocks/random_switch.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {
// The probe names of the trace lines, in order.
std::vector<std::string> outputs() {
    std::vector<std::string> v;
    std::istringstream in(delayTrace());
    std::string frame, name, value;
    while (in >> frame >> name >> value)
        v.push_back(name);
    delayTrace().clear();
    return v;
}
std::vector<std::string> inputs(GLEngine& e, const char* sw, int n) {
    for (int i = 0; i < n; ++i)
        call(e, sw, "input");
    return outputs();
}
} // namespace

TEST(DelayRandom, BoundedDraw) {
    Qd::Random r;
    r.seed(0);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(glUniform32(r, 0), 0u);
    // Bound 5 masks with 7 and redraws 6 and 7: each try is one step.
    Qd::Random a, b;
    a.seed(12345);
    b.seed(12345);
    for (int i = 0; i < 200; ++i) {
        Qd::u32 x;
        do
            x = b.next() & 7u;
        while (x > 5);
        EXPECT_EQ(glUniform32(a, 5), x);
    }
    // Two engines seeded alike draw alike.
    Qd::Random c, d;
    c.seed(77);
    d.seed(77);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(glUniform32(c, 1000), glUniform32(d, 1000));
}

TEST(DelayRandom, CircularSwitchCyclesAndDistance) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_random.py"));
    e.setSeed(99);
    auto* c4 = static_cast<CircularRandomSwitchBase*>(e.findObject("c4"));
    EXPECT_EQ(c4->instanceSize, 4);
    // minDistance 0: each cycle of four uses every output once.
    std::vector<std::string> v = inputs(e, "c4", 40);
    for (size_t i = 0; i < v.size(); i += 4) {
        std::map<std::string, int> seen;
        for (size_t k = i; k < i + 4; ++k)
            ++seen[v[k]];
        EXPECT_EQ(seen.size(), 4u) << i;
    }
    // minDistance 3: any four consecutive picks differ, across cycles too.
    c4->minDistance = 3;
    v = inputs(e, "c4", 60);
    for (size_t i = 0; i + 4 <= v.size(); ++i) {
        std::map<std::string, int> seen;
        for (size_t k = i; k < i + 4; ++k)
            ++seen[v[k]];
        EXPECT_EQ(seen.size(), 4u) << i;
    }
    // "reset" mid-cycle refills the bag; the recent picks are still avoided.
    inputs(e, "c4", 1);
    call(e, "c4", "reset");
    EXPECT_EQ(c4->Cases.count(), 4);
    EXPECT_EQ(c4->LastCases.count(), 3);
    // Size 2: the wired third output is never used; distance 1 alternates.
    auto* c2 = static_cast<CircularRandomSwitchBase*>(e.findObject("c2"));
    c2->minDistance = 1;
    v = inputs(e, "c2", 30);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NE(v[i], "o3");
        if (i) {
            EXPECT_NE(v[i], v[i - 1]);
        }
    }
    // The INT switch passes its value on.
    callInt(e, "ci", "input", 1234567890123LL);
    EXPECT_NE(delayTrace().find(" 1234567890123\n"), std::string::npos);
}

// The picks for a seed follow the draw-and-redraw sequence: one bounded draw
// over the whole bag, drawn again while the candidate is a recent pick. A
// model of that sequence on a copy of the engine's generator predicts every
// output (drawing only among the allowed entries gave other picks).
TEST(DelayRandom, CircularSwitchPicksFollowTheRedrawSequence) {
    for (Qd::s64 distance : {0, 1, 2, 3}) {
        SCOPED_TRACE(distance);
        BlocksEngine e;
        ASSERT_TRUE(loadDelayFixture(e, "delay_random.py"));
        e.setSeed(4242);
        static_cast<CircularRandomSwitchBase*>(e.findObject("c4"))->minDistance = distance;
        Qd::Random r = e.random;
        std::vector<Qd::s64> bag, recent;
        std::vector<std::string> expected;
        for (int n = 0; n < 60; ++n) {
            if (bag.empty())
                bag = {0, 1, 2, 3};
            auto isRecent = [&](Qd::s64 c) { return std::find(recent.begin(), recent.end(), c) != recent.end(); };
            Qd::u32 i;
            do
                i = glUniform32(r, static_cast<Qd::u32>(bag.size() - 1));
            while (isRecent(bag[i]));
            recent.push_back(bag[i]);
            while (!recent.empty() && static_cast<Qd::s64>(recent.size()) > distance)
                recent.erase(recent.begin());
            expected.push_back("o" + std::to_string(bag[i] + 1));
            bag.erase(bag.begin() + i);
        }
        EXPECT_EQ(inputs(e, "c4", 60), expected);
    }
}

TEST(DelayRandom, CircularSwitchWithEveryOutputRecentStillPicks) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_random.py"));
    auto* c2 = static_cast<CircularRandomSwitchBase*>(e.findObject("c2"));
    c2->minDistance = 5; // more than the two outputs: a cycle leaves nothing new
    std::vector<std::string> v = inputs(e, "c2", 10);
    ASSERT_EQ(v.size(), 10u);
    EXPECT_NE(v[0], v[1]); // the first cycle still draws among the new ones
    EXPECT_LE(c2->LastCases.count(), 5);
}

TEST(DelayRandom, WeightedChoiceDistribution) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_random.py"));
    const int draws = 100000;
    long counts[3] = {0, 0, 0};
    for (int i = 0; i < draws; ++i) {
        call(e, "w", "setDifferentRandom");
        const std::string& t = delayTrace();
        char last = t[t.size() - 2];
        ++counts[last - '0'];
        delayTrace().clear();
    }
    EXPECT_EQ(counts[1], 0);
    // Chi-square with one degree of freedom against 1 : 3; 10.83 is p = 0.001.
    double e0 = draws * 0.25, e2 = draws * 0.75;
    double chi = (counts[0] - e0) * (counts[0] - e0) / e0 + (counts[2] - e2) * (counts[2] - e2) / e2;
    EXPECT_LT(chi, 10.83) << counts[0] << " " << counts[2];
}

TEST(DelayRandom, WeightedChoiceMemoryAndEdges) {
    BlocksEngine e;
    ASSERT_TRUE(loadDelayFixture(e, "delay_random.py"));
    std::string last;
    for (int i = 0; i < 20; ++i) {
        call(e, "wm", "setDifferentRandom");
        std::string now = delayTrace();
        delayTrace().clear();
        EXPECT_NE(now, last) << i;
        last = now;
    }
    call(e, "wz", "setDifferentRandom");
    EXPECT_EQ(delayTrace(), "0 opt 0\n");
    delayTrace().clear();
    call(e, "wn", "setDifferentRandom");
    EXPECT_EQ(delayTrace(), "0 none void\n");
}
