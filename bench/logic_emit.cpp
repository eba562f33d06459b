// One signal emission beside a plain virtual call, and the load time of a
// generated 10,000-object description in text and binary form.
//
// The emission runs the way the blocks emit: the emitter's connection looked
// up by signal index, then the connected function called. The virtual call's
// receiver comes from another translation unit (bench/peer/logic_emit/), so
// the compiler cannot devirtualise it. The closing table prints the ratio,
// also as measured in alternating batches of the two, which holds on a
// loaded machine where separate runs meet different loads.
#include "peer/logic_emit/virtual_receiver.h"
#include "ratio_table.h"

#include "engine/core/clock.h"
#include "logic/blocks/block_support.h"
#include "logic/core/binary_loader.h"
#include "logic/core/emit.h"
#include "logic/core/logic_convert.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// An emitter with the properties the generated description sets.
struct BenchCounter : GLTarget {
    static Qd::s32 sigChanged;
    Qd::s64 value = 0;
    Qd::s64 step = 1;
    GLUcs2 label;
    void set(const Qd::s64* v) { value = *v; }
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        static GLInt64PVP valueP, stepP;
        static GLUcs2PVP labelP;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name("BenchCounter").factory(&glFactory<BenchCounter>);
            valueP.setDefault(0);
            stepP.setDefault(1);
            labelP.setDefaultText("count");
            b.property("value", &valueP, &glSetField<&BenchCounter::value>, &glGetField<&BenchCounter::value>,
                       GLPropertySaved);
            b.property("step", &stepP, &glSetField<&BenchCounter::step>, &glGetField<&BenchCounter::step>,
                       GLPropertySaved);
            b.property("label", &labelP, &glSetField<&BenchCounter::label>, &glGetField<&BenchCounter::label>,
                       GLPropertySaved);
            b.function("set", "Qd::s64", &glCall<&BenchCounter::set>);
            sigChanged = b.signal("changed", "Qd::s64");
            b.publish();
        }
        return &record;
    }
};
Qd::s32 BenchCounter::sigChanged = -1;

// The receiving end: the same work as the virtual receiver's.
struct BenchReceiver : GLTarget {
    Qd::s64 sum = 0;
    void take(const Qd::s64* v) { sum += *v; }
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name("BenchReceiver").factory(&glFactory<BenchReceiver>);
            b.function("take", "Qd::s64", &glCall<&BenchReceiver::take>);
            b.publish();
        }
        return &record;
    }
};

void setUp() {
    static bool done = [] {
        // Engines seed their generators from the clock.
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        GLTypeRegistrar& registrar = GLTypeRegistrar::instance();
        for (GLTypeGetter g : {&BenchCounter::getType, &BenchReceiver::getType})
            if (!registrar.contains(g))
                registrar.add(g);
        glRegistryStart();
        return true;
    }();
    (void)done;
}

struct Wiring {
    bool ready = (setUp(), true); // before the engine, which reads the clock
    GLEngine engine{16, 0};
    GLTarget* source = nullptr;
    BenchReceiver* receiver = nullptr;
    Wiring() {
        source = engine.createObject(GLStr::fromText("BenchCounter"), GLStr::fromText("s"), GLStr::fromText("s"), false);
        receiver = static_cast<BenchReceiver*>(engine.createObject(GLStr::fromText("BenchReceiver"),
                                                                   GLStr::fromText("r"), GLStr::fromText("r"), false));
        if (!source || !receiver || !engine.connect(source, BenchCounter::sigChanged, receiver, 0))
            std::fprintf(stderr, "logic_emit: the wiring failed\n");
    }
};

// Lookup and call, as a block emits its signal.
void emission(benchmark::State& state) {
    auto w = std::make_unique<Wiring>(); // the game's engines live on the heap
    Qd::s64 v = 1;
    Qd::s32 signal = BenchCounter::sigChanged;
    // Held in a local, as the virtual call's receiver is.
    const GLTarget* source = w->source;
    for (auto _ : state) {
        benchmark::DoNotOptimize(signal);
        glSignalInt(source, signal, v);
    }
    if (w->receiver->sum != static_cast<Qd::s64>(state.iterations()))
        state.SkipWithError("the receiver missed emissions");
}
BENCHMARK(emission);

// The call alone, with the connection looked up before the loop.
void emissionPrefetched(benchmark::State& state) {
    auto w = std::make_unique<Wiring>();
    const GLConnection& c = w->source->getConnection(BenchCounter::sigChanged);
    Qd::s64 v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&c);
        const Qd::s64 x = v;
        glEmitInt(c, &x);
    }
    if (w->receiver->sum != static_cast<Qd::s64>(state.iterations()))
        state.SkipWithError("the receiver missed emissions");
}
BENCHMARK(emissionPrefetched);

void virtualCall(benchmark::State& state) {
    VirtualReceiver* receiver = makeVirtualReceiver();
    Qd::s64 v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        // A fresh slot per call, as emission hands its value.
        const Qd::s64 x = v;
        receiver->take(&x);
    }
    if (receiver->total() != static_cast<Qd::s64>(state.iterations()))
        state.SkipWithError("the receiver missed calls");
    delete receiver;
}
BENCHMARK(virtualCall);

// Emission and the virtual call in alternating batches, each timed, so that
// both meet the same load of a shared machine; the figure is the median of
// the batches' ratios (emission time over call time). Both sides do the same
// work: each call hands a pointer to a fresh local holding the batch's value,
// and both receivers' sums are checked. The side that goes first alternates,
// so neither always runs just after the clock.
void emissionPaired(benchmark::State& state) {
    constexpr int kBatch = 4096;
    auto w = std::make_unique<Wiring>();
    VirtualReceiver* receiver = makeVirtualReceiver();
    Qd::s32 signal = BenchCounter::sigChanged;
    // The ratio per batch pair, and each side's time per call.
    std::vector<double> ratios, emitNs, callNs;
    ratios.reserve(1 << 16);
    emitNs.reserve(1 << 16);
    callNs.reserve(1 << 16);
    const GLTarget* source = w->source;
    using Clock = std::chrono::steady_clock;
    Qd::s64 value = 0;
    Qd::s64 expected = 0;
    bool callFirst = true;
    auto calls = [&] {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(receiver);
            const Qd::s64 v = value;
            receiver->take(&v);
        }
    };
    auto emissions = [&] {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(signal);
            glSignalInt(source, signal, value);
        }
    };
    for (auto _ : state) {
        ++value;
        expected += value * kBatch;
        const Clock::time_point t0 = Clock::now();
        if (callFirst)
            calls();
        else
            emissions();
        const Clock::time_point t1 = Clock::now();
        if (callFirst)
            emissions();
        else
            calls();
        const Clock::time_point t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        const double call = callFirst ? first : second;
        const double emit = callFirst ? second : first;
        if (call > 0 && ratios.size() < ratios.capacity()) {
            ratios.push_back(emit / call);
            emitNs.push_back(emit * 1e9 / kBatch);
            callNs.push_back(call * 1e9 / kBatch);
        }
        callFirst = !callFirst;
    }
    if (w->receiver->sum != expected || receiver->total() != expected)
        state.SkipWithError("a receiver missed calls");
    delete receiver;
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    if (!ratios.empty()) {
        state.counters["ratio"] = median(ratios);
        state.counters["emitNs"] = median(emitNs);
        state.counters["callNs"] = median(callNs);
    }
}
BENCHMARK(emissionPaired);

// Counters in chains of three, each chain ending in a receiver.
std::string generatedText() {
    std::string t = "bd = \"generated\"\nsetupTypeTable([\n\"BenchCounter\"\n\"BenchReceiver\"\n])\n";
    for (int i = 0; i < 10000; ++i) {
        std::string n = "o" + std::to_string(i);
        const bool receiver = i % 4 == 3;
        t += n + " = create(" + (receiver ? "1" : "0") + ", \"" + n + "\")\n";
        if (!receiver)
            t += n + ".step = " + std::to_string(i % 7) + "\n" + n + ".label = \"label " + std::to_string(i % 13) + "\"\n";
        if (i % 4 != 0)
            t += "o" + std::to_string(i - 1) + ".connect(changed, " + n + (receiver ? ", take)\n" : ", set)\n");
    }
    return t;
}

void loadText(benchmark::State& state) {
    setUp();
    std::string text = generatedText();
    for (auto _ : state) {
        GLEngine e(10000, 0);
        glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e);
        if (e.objectCount() != 10000)
            state.SkipWithError("the description did not load whole");
        benchmark::DoNotOptimize(e.objectCount());
    }
}
BENCHMARK(loadText)->Unit(benchmark::kMillisecond);

void loadBinary(benchmark::State& state) {
    setUp();
    std::string text = generatedText();
    std::vector<Qd::u8> binary;
    glConvertLogicTextToBinary(text.data(), static_cast<Qd::u32>(text.size()), binary);
    for (auto _ : state) {
        GLEngine e(10000, 0);
        glLoadLogicBinary(binary.data(), static_cast<Qd::u32>(binary.size()), e);
        if (e.objectCount() != 10000)
            state.SkipWithError("the description did not load whole");
        benchmark::DoNotOptimize(e.objectCount());
    }
}
BENCHMARK(loadBinary)->Unit(benchmark::kMillisecond);

// Console output, then the emissions' time as a multiple of the virtual
// call's (median of repetitions when there are several).
class EmitRatio : public kvbench::CheckedConsole {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        CheckedConsole::ReportRuns(runs);
        m_ns.add(runs);
        m_paired.add(runs);
        m_pairedEmit.add(runs);
        m_pairedCall.add(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double call = m_ns.value("virtualCall");
        std::printf("\n%-20s %8s %16s\n", "measure", "ns", "vs virtual call");
        for (const char* name : {"emission", "emissionPrefetched", "virtualCall"}) {
            const double ns = m_ns.value(name);
            std::printf("%-20s %8.2f %15.2fx\n", name, ns, call > 0 ? ns / call : 0.0);
        }
        const double paired = m_paired.value("emissionPaired");
        std::printf("%-20s %8s %15.2fx  (alternating batches, median; speed %.2f of a virtual call)\n",
                    "emission, paired", "", paired, paired > 0 ? 1.0 / paired : 0.0);
        std::printf("%-20s %8.2f %16s\n%-20s %8.2f %16s\n", "  emission in pairs", m_pairedEmit.value("emissionPaired"),
                    "", "  call in pairs", m_pairedCall.value("emissionPaired"), "");
    }

private:
    static double counter(const Run& r, const char* name) {
        auto it = r.counters.find(name);
        return it != r.counters.end() ? it->second.value : 0.0;
    }
    static double pairedRatio(const Run& r) { return counter(r, "ratio"); }
    static double pairedEmit(const Run& r) { return counter(r, "emitNs"); }
    static double pairedCall(const Run& r) { return counter(r, "callNs"); }
    kvbench::RunFigures m_ns{&kvbench::RunFigures::cpuTime};
    kvbench::RunFigures m_paired{&EmitRatio::pairedRatio};
    kvbench::RunFigures m_pairedEmit{&EmitRatio::pairedEmit};
    kvbench::RunFigures m_pairedCall{&EmitRatio::pairedCall};
};

} // namespace

int main(int argc, char** argv) {
    EmitRatio reporter;
    return kvbench::runChecked(argc, argv, reporter);
}
