// One table logic frame with 5,000 running timers and 5,000 moving
// interpolators: time per object and heap allocations per frame once warm.
#include "bench/alloc_counter.h"
#include "bench/checked_run.h"
#include "engine/core/clock.h"
#include "logic/blocks/interpolator.h"
#include "logic/blocks/timer.h"
#include "logic/blocks/value_blocks.h"
#include "logic/core/engine.h"
#include "logic/core/type_map.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
constexpr int Count = 5000;

// The static's initialiser runs once per process, however often the benchmark function is called.
// The block types are registered before the registry starts.
void setUp() {
    static bool done = [] {
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        glRegisterValueBlockTypes(GLTypeRegistrar::instance());
        glRegistryStart();
        return true;
    }();
    (void)done;
}

// Time moves forward before any list runs, so all lists of a frame see the same e.time. The lists
// run in the order of the array, not by number.
void frame(GLEngine& e, float dt) {
    static const int order[] = {5, 7, 6, 4, 0, 2, 3};
    e.time += dt;
    for (int list : order)
        e.runProcessList(list, dt);
}

void logicFrame(benchmark::State& state) {
    setUp();
    GLEngine e(3 * Count, 0);
    GLArray<Timer*> timers;
    GLArray<InterpolatorNG*> movers;
    for (int i = 0; i < Count; ++i) {
        std::string t = "t" + std::to_string(i), m = "m" + std::to_string(i);
        GLStr tn = e.copyText(Qd::PureString(t.data(), static_cast<Qd::s32>(t.size())));
        GLStr mn = e.copyText(Qd::PureString(m.data(), static_cast<Qd::s32>(m.size())));
        timers.append(static_cast<Timer*>(e.createObject(GLStr::fromText("Timer"), tn, tn, true)));
        auto* mover = static_cast<InterpolatorNG*>(e.createObject(GLStr::fromText("InterpolatorNG"), mn, mn, true));
        mover->metric = MetricList::value(2);
        mover->Delta = 0.001f;
        mover->onStart();
        movers.append(mover);
    }
    const float dt = 1.0f / 60.0f;
    // Each timer re-arms on a period of its own; each mover counts around its circle.
    for (int i = 0; i < Count; ++i) {
        // Periods run from 0.05 s to 0.149 s, about 3 to 9 frames at 60 Hz, so the alarms do not
        // all fall in one frame.
        timers[i]->setAlarmDelta(0.05f + 0.001f * static_cast<float>(i % 100));
        movers[i]->Delta = 0.001f;
        movers[i]->countUp();
    }
    // 120 frames are two seconds of engine time, well past the longest alarm of 0.149 s.
    for (int i = 0; i < 120; ++i)
        frame(e, dt); // warm: the lists have grown to their size
    kvbench::AllocMeter meter;
    int n = 0;
    for (auto _ : state) {
        frame(e, dt);
        // Every third frame, timers found inactive are armed again for about three frames, which
        // keeps timer work in the loop. This scan is timed too.
        if (++n % 3 == 0)
            for (int i = 0; i < Count; ++i)
                if (!timers[i]->active)
                    timers[i]->setAlarmDelta(0.05f);
    }
    meter.report(state);
    // The inverted rate is time divided by objects: a frame of 100 microseconds over 10,000
    // objects reads as 10 ns.
    state.counters["ns/object"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * Count,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(logicFrame)->Unit(benchmark::kMicrosecond);
KV_BENCHMARK_MAIN()
