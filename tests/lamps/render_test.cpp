// The render side: blink records, the choice of controller, the fade into
// the material, wave waits, and the saved state's bytes.
#include "tests/lamps/lamp_support.h"
#include "table/lamps/effect_lamp_material.h"

#include "logic/core/data_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A controller over n lights with zeroed records.
struct Rig {
    // Members are destroyed in reverse order, so the controller goes first, while the lights it
    // was given as raw pointers still exist. The same holds for the nodes the lights point to only
    // until the nodes are gone.
    std::vector<std::unique_ptr<Light1>> lights;
    std::vector<std::unique_ptr<TestLampNode>> nodes;
    SimpleLightController c;
    // resetLights comes after the last addLight, so the reset covers all n lights.
    explicit Rig(int n) {
        for (int i = 0; i < n; ++i) {
            lights.push_back(std::make_unique<Light1>());
            nodes.push_back(std::make_unique<TestLampNode>());
            lights.back()->node = nodes.back().get();
            c.addLight(lights.back().get());
        }
        c.resetLights();
    }
};

struct BlinkCase {
    const char* what;
    // Seconds the lamp stays lit and dark between toggles; the current state picks which of the
    // two applies.
    float on, off;
    // Toggles left to do, not full blinks: an even count ends in the state it began in, an odd one
    // in the opposite. A negative count never runs out.
    Qd::s32 count;
    bool begin;
    float wait;
    // True keeps the lamp held in its final state; false releases it to other controllers.
    bool activeWhenDone;
    float dt;
    // Per step: 'L' lit and held, 'D' dark and held, '.' not held.
    const char* steps;
};

TEST(LampRecords, BlinkTimingTable) {
    // In the first row the steps fall at 0, 0.25, 0.5 s and so on. Toggles at 0.5, 1.0, 1.5 and
    // 2.0 s use up the count of 4, and the lamp stays in the lit state it began with.
    const BlinkCase cases[] = {
        {"four toggles of 0.5 s end lit and held", 0.5f, 0.5f, 4, true, 0.0f, true, 0.25f, "LLDDLLDDLL"},
        {"four toggles, released when done", 0.5f, 0.5f, 4, true, 0.0f, false, 0.25f, "LLDDLLDD.."},
        {"two toggles: lit 0.2, dark 0.3, then lit for good", 0.2f, 0.3f, 2, true, 0.0f, true, 0.1f, "LLDDDLL"},
        {"the default flash ends dark", 0.1f, 0.1f, 1, true, 0.0f, true, 0.05f, "LLDD"},
        {"count 0 is released in the first step", 0.1f, 0.1f, 0, true, 0.0f, false, 0.05f, ".."},
        {"a wait of 0.3 s keeps the lamp unheld (the float sum ends one step late), then dark", 0.5f, 0.5f, 2, false, 0.3f, true, 0.1f,
         "....DDDDDL"},
        {"two switches in one 0.25 s step, three in the next", 0.1f, 0.1f, 5, true, 0.0f, true, 0.25f, "LLDDD"},
        {"endless zero times stay bounded", 0.0f, 0.0f, -1, true, 0.0f, true, 0.1f, "LLL"},
        {"a negative wait never starts", 0.1f, 0.1f, 3, true, -1.0f, true, 0.1f, "...."},
    };
    for (const BlinkCase& k : cases) {
        Rig r(1);
        r.c.setLightEffect(0, k.count, k.on, k.off, k.begin, k.wait, k.activeWhenDone);
        std::string got;
        // The first letter is the state right after the effect was set, the
        // rest after each step; the count case starts after one step.
        auto mark = [&] { got += !r.c.isActive(0) ? '.' : (r.c.getIntensity(0) > 0.0f ? 'L' : 'D'); };
        if (k.count != 0)
            mark();
        // The expected string sets the number of steps: n letters take n - 1 steps, or n when the
        // count is 0 because the letter before the first step was left out.
        while (got.size() < std::string(k.steps).size()) {
            r.c.process(k.dt);
            mark();
        }
        EXPECT_EQ(got, k.steps) << k.what;
    }
}

TEST(LampRecords, OverrunCarriesOverAndEndlessCountsAsFinished) {
    Rig r(1);
    // A step of 1.2 s passes the toggles at 0.5 and 1.0 s, so the count drops from 5 to 3 and the
    // remaining 0.2 s stays in phase instead of being lost.
    r.c.setLightEffect(0, 5, 0.5f, 0.5f, true, 0.0f, true);
    r.c.process(1.2f);
    EXPECT_EQ(r.c.records[0].count, 3);
    EXPECT_NEAR(r.c.records[0].phase, 0.2f, 1e-6f);
    EXPECT_FALSE(r.c.isFinished());
    // With both times zero, a toggle never uses up any of the step, so process must limit its own
    // loop to return at all.
    r.c.setLightEffect(0, -1, 0.0f, 0.0f, true, 0.0f, true);
    r.c.process(0.1f);
    EXPECT_TRUE(r.c.isFinished()) << "endless records count as finished";
    EXPECT_TRUE(r.c.isBusy());
    EXPECT_LT(r.c.records[0].count, 0) << "an endless count stays negative";
    // The smallest count (from table data or a snapshot) does not wrap.
    r.c.setLightEffect(0, std::numeric_limits<Qd::s32>::min(), 0.1f, 0.1f, true, 0.0f, true);
    // This step spans two toggles of 0.1 s. Counting down from the smallest value would overflow
    // and could turn an endless blink into a finite one, so the count must stay as it is.
    r.c.process(0.25f);
    EXPECT_EQ(r.c.records[0].count, std::numeric_limits<Qd::s32>::min());
    EXPECT_TRUE(r.c.isBusy());
}

TEST(LampChoice, HighestEnabledPriorityHoldsTheLampFirstRegisteredWinsTies) {
    Light1 light;
    SimpleLightController a, b;
    a.addLight(&light);
    b.addLight(&light);
    a.setPriority(5);
    b.setPriority(5);
    a.resetLights();
    b.resetLights();
    a.setLightEffect(0, 0, 0.1f, 0.1f, true, 0.0f, true);  // lit, held
    b.setLightEffect(0, 0, 0.1f, 0.1f, false, 0.0f, true); // dark, held
    // currentTarget makes the choice and updates chosen, so it is called before chosen is looked
    // at, here and below.
    EXPECT_EQ(light.currentTarget(), 1.0f);
    EXPECT_EQ(light.chosen, &a);
    b.setPriority(6);
    EXPECT_EQ(light.currentTarget(), 0.0f);
    EXPECT_EQ(light.chosen, &b);
    b.disable();
    EXPECT_EQ(light.currentTarget(), 1.0f);
    a.disable();
    EXPECT_EQ(light.currentTarget(), 1.0f) << "released by all, it keeps its last target";
    EXPECT_EQ(light.chosen, nullptr);
    SimpleLightController lowest;
    lowest.addLight(&light);
    lowest.setPriority(std::numeric_limits<Qd::s32>::min());
    lowest.resetLights();
    lowest.activateAll();
    light.invalidate();
    // Called for its effect on chosen; the target it returns is not checked.
    light.currentTarget();
    EXPECT_EQ(light.chosen, nullptr) << "the lowest priority is never chosen";
}

TEST(LampFade, RisesAtItsSpeedAndWritesOnlyChanges) {
    Light1 light;
    // Alpha is put first so that taking the first known name in the list would give index 0 and
    // fail the check below.
    RecordingMaterial m({"alpha", "amount"});
    TestLampNode node;
    light.node = &node;
    light.autoHide = 1;
    light.bindMaterialParameter(&m);
    EXPECT_EQ(light.parameterIndex[0], 1) << "amount comes before alpha";
    // Speeds are levels per second: at 2.0, a step of 0.125 s raises the level by 0.25.
    light.riseSpeed = 2.0f;
    light.fallSpeed = 10.0f;
    light.onValue = 1.4f;
    SimpleLightController c;
    c.addLight(&light);
    c.resetLights();
    // No effect is set yet, so the target is dark and the level stays 0.
    light.process(0.125f);
    EXPECT_TRUE(m.writes.empty()) << "the forced apply finds the parameter at its value";
    EXPECT_FALSE(node.shown) << "autoHide hides a dark lamp";
    c.setLightEffect(0, 0, 1.0f, 1.0f, true, 0.0f, true);
    light.process(0.125f);
    light.process(0.125f);
    EXPECT_FLOAT_EQ(light.current, 0.5f);
    EXPECT_TRUE(node.shown);
    light.process(0.25f);
    light.process(0.25f);
    EXPECT_FLOAT_EQ(light.current, 1.0f);
    // The level times onValue: 0.25, 0.5 and 1.0 times 1.4. The second step of 0.25 s finds the
    // lamp already at full level and adds no fourth write.
    const std::vector<float> want = {0.35f, 0.7f, 1.4f};
    ASSERT_EQ(m.writes.size(), want.size()) << "a steady lamp writes nothing";
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_FLOAT_EQ(m.writes[i], want[i]) << i;
}

TEST(LampFade, DrivesAnEffectMaterialsParameter) {
    // The same fade on a real effect material: the lamp finds "amount" by
    // name, writes its float and marks the parameters changed.
    Qd::EffectMaterial effect;
    effect.parameters.resize(2);
    effect.parameters[0].name = Qd::InternedString("alpha", 5);
    effect.parameters[1].name = Qd::InternedString("amount", 6);
    EffectLampMaterial m(effect);
    EXPECT_EQ(m.findParameter("amount"), 1);
    EXPECT_EQ(m.findParameter("missing"), -1);
    Light1 light;
    TestLampNode node;
    light.node = &node;
    light.bindMaterialParameter(&m);
    ASSERT_EQ(light.parameterIndex[0], 1);
    light.riseSpeed = 2.0f;
    light.onValue = 1.4f;
    SimpleLightController c;
    c.addLight(&light);
    c.resetLights();
    light.process(0.125f);
    // Cleared after the first process, so the flag checked at the end can only come from the
    // fade's own writes.
    effect.flags = 0;
    c.setLightEffect(0, 0, 1.0f, 1.0f, true, 0.0f, true);
    light.process(0.125f);
    light.process(0.125f);
    EXPECT_FLOAT_EQ(effect.parameters[1].valueFloat(0), 0.7f);
    EXPECT_FLOAT_EQ(m.parameter(1), 0.7f);
    EXPECT_NE(effect.flags & Qd::EffectMaterial::kFlagParametersChanged, 0u);
    EXPECT_FLOAT_EQ(effect.parameters[0].valueFloat(0), 0.0f);
}

TEST(LampWaves, WaitsFromIndexDistanceAndProjection) {
    Rig all(5);
    // The wait is the lamp's index times the step, so lamp 4 waits 4 * 0.1 = 0.4 s, and lamp 0
    // starts at once.
    all.c.setAllEffect(0.1f, 0.1f, 3, true, 0.1f, true);
    EXPECT_FLOAT_EQ(all.c.records[4].wait, 0.4f);
    EXPECT_TRUE(all.c.isActive(0));
    EXPECT_FALSE(all.c.isActive(4));
    all.c.setAllEffect(0.1f, 0.1f, 3, true, -0.1f, true);
    for (int i = 0; i < 40; ++i)
        all.c.process(0.1f);
    EXPECT_FALSE(all.c.isActive(1)) << "a negative step leaves lamps waiting for ever";

    Rig radial(3);
    const float d[3] = {1.0f, 3.0f, 5.0f};
    for (int i = 0; i < 3; ++i)
        radial.nodes[static_cast<size_t>(i)]->position[0] = d[i];
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    // A negative speed runs the wave inwards from the farthest lamp: the waits are (5 - distance)
    // / 2, giving 2, 1 and 0. A positive one gives distance / speed, 5 / 2 = 2.5, without taking
    // off the nearest lamp's distance.
    radial.c.setRadialEffect(0.1f, 0.1f, 1, true, centre, -2.0f, true);
    EXPECT_FLOAT_EQ(radial.c.records[0].wait, 2.0f);
    EXPECT_FLOAT_EQ(radial.c.records[1].wait, 1.0f);
    EXPECT_FLOAT_EQ(radial.c.records[2].wait, 0.0f);
    radial.c.setRadialEffect(0.1f, 0.1f, 1, true, centre, 2.0f, true);
    EXPECT_FLOAT_EQ(radial.c.records[2].wait, 2.5f);

    Rig linear(3);
    for (int i = 0; i < 3; ++i)
        linear.nodes[static_cast<size_t>(i)]->position[1] = d[i];
    const float up[3] = {0.0f, 2.0f, 0.0f};
    // Projections on the direction are 2, 6 and 10, and waits count from the smallest: (10 - 2) /
    // 4 = 2. A unit direction would give 1.
    linear.c.setLinearEffect(0.1f, 0.1f, 1, true, up, 4.0f, true);
    EXPECT_FLOAT_EQ(linear.c.records[0].wait, 0.0f);
    EXPECT_FLOAT_EQ(linear.c.records[2].wait, 2.0f) << "the direction is not normalised";
    linear.c.setLinearEffect(0.1f, 0.1f, 1, true, up, -4.0f, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(linear.c.records[i].wait, 0.0f) << "a negative speed starts all together";

    // Speed 0: infinite or not-a-number waits; nothing ever starts.
    for (int kind = 0; kind < 2; ++kind) {
        Rig r(3);
        for (int i = 0; i < 3; ++i)
            r.nodes[static_cast<size_t>(i)]->position[0] = static_cast<float>(i);
        if (kind == 0)
            r.c.setRadialEffect(0.1f, 0.1f, 1, true, centre, 0.0f, true);
        else
            r.c.setLinearEffect(0.1f, 0.1f, 1, true, up, 0.0f, true);
        // Lamp 0 lies at the centre, and all three lamps project to 0 on the direction, so both
        // kinds divide 0 by 0 here. The radial waits of lamps 1 and 2 are infinite instead.
        EXPECT_TRUE(std::isnan(r.c.records[0].wait)) << kind;
        for (int i = 0; i < 100; ++i)
            r.c.process(1.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(r.c.isActive(i)) << kind << " lamp " << i;
    }
}

std::vector<Qd::u8> stateOf(const Processable& p) {
    // Room for more than the 24 bytes of a one-light controller. The vector is then cut to the
    // stream's position, so comparisons see only bytes that were written.
    std::vector<Qd::u8> bytes(256);
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    p.writeState(s);
    bytes.resize(s.position);
    return bytes;
}

TEST(LampState, GoldenBigEndianBytesAndRoundTrip) {
    Rig r(1);
    r.c.setLightEffect(0, 3, 0.5f, 0.25f, true, 0.0f, false);
    // 0.125 s is short of the first toggle at 0.5 s, so the count is still 3, and the times are
    // exact in binary, which keeps the bytes exact.
    r.c.process(0.125f);
    const std::vector<Qd::u8> golden = {
        0x01,                   // enabled
        0x3F, 0x00, 0x00, 0x00, // onTime 0.5
        0x3E, 0x80, 0x00, 0x00, // offTime 0.25
        0x00, 0x00, 0x00, 0x03, // count
        0x3E, 0x00, 0x00, 0x00, // phase 0.125
        0x00, 0x00, 0x00, 0x00, // wait
        0x01, 0x01, 0x00,       // lit, active, activeWhenDone
    };
    EXPECT_EQ(stateOf(r.c), golden);
    r.c.disable();
    EXPECT_EQ(stateOf(r.c), std::vector<Qd::u8>{0x00}) << "a disabled controller writes its byte only";

    Rig back(1);
    // Disabled first, so that finding it enabled afterwards shows the flag was read from the
    // bytes.
    back.c.disable();
    std::vector<Qd::u8> bytes = golden;
    DataBufferStream s;
    s.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    back.c.readState(s);
    EXPECT_TRUE(back.c.enabled);
    EXPECT_EQ(stateOf(back.c), golden);
    // Continued and uninterrupted runs agree.
    for (int i = 0; i < 12; ++i) {
        // r was disabled above and must run again to keep pace; its record survived that. The 1.2
        // s of steps pass the toggles at 0.5, 0.75 and 1.25 s, so the release at the end is
        // compared too.
        r.c.enable();
        r.c.process(0.1f);
        back.c.process(0.1f);
        EXPECT_EQ(stateOf(back.c), stateOf(r.c)) << i;
    }

    Light1 light;
    light.current = 0.75f;
    EXPECT_EQ(stateOf(light), (std::vector<Qd::u8>{0x3F, 0x40, 0x00, 0x00}));
    const Qd::u8 bad[4] = {0x7F, 0xC0, 0x00, 0x00}; // not a number
    DataBufferStream b;
    std::vector<Qd::u8> badBytes(bad, bad + 4);
    b.openRaw(badBytes.data(), 4);
    light.readState(b);
    // The level was 0.75 before the read, so 0 shows that the bad value replaced it with dark
    // rather than leaving the old level.
    EXPECT_EQ(light.current, 0.0f) << "a damaged level is refused";
    EXPECT_EQ(light.chosenIndex, -1);
}

} // namespace
