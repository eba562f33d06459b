// One signal emission beside a plain virtual call, and the load time of a
// generated 10,000-object description in text and binary form.
#include "logic/core/binary_loader.h"
#include "logic/core/emit.h"
#include "logic/core/logic_convert.h"
#include "logic/core/text_loader.h"
#include "tests/fixtures/logic/test_types.cpp"

#include <benchmark/benchmark.h>

namespace {
struct Receiver : GLTarget {
    Qd::s64 sum = 0;
    void take(const Qd::s64* v) { sum += *v; }
    static const GLTypeDescriptor* getType() {
        static GLTypeDescriptor record;
        static Qd::u8 built = 0;
        if (!built) {
            GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
            b.name("BenchReceiver").factory(&glFactory<Receiver>);
            b.function("take", "Qd::s64", &glCall<&Receiver::take>);
            b.publish();
        }
        return &record;
    }
};

struct VirtualReceiver {
    virtual ~VirtualReceiver() = default;
    virtual void take(const Qd::s64* v) = 0;
};
struct VirtualSum : VirtualReceiver {
    Qd::s64 sum = 0;
    void take(const Qd::s64* v) override { sum += *v; }
};

void setUp() {
    static bool done = [] {
        GLTypeRegistrar::instance().add(&Receiver::getType);
        glRegisterTestTypes();
        return true;
    }();
    (void)done;
}

void emission(benchmark::State& state) {
    setUp();
    GLEngine e(16, 0);
    GLTarget* source = e.createObject(GLStr::fromText("TestCounter"), GLStr::fromText("s"), GLStr::fromText("s"), false);
    auto* r = static_cast<Receiver*>(e.createObject(GLStr::fromText("BenchReceiver"), GLStr::fromText("r"),
                                                    GLStr::fromText("r"), false));
    e.connect(source, TestCounter::sigChanged, r, 0);
    const GLConnection& c = source->getConnection(TestCounter::sigChanged);
    Qd::s64 v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&c);
        glEmitInt(c, &v);
        benchmark::DoNotOptimize(r->sum);
    }
}
BENCHMARK(emission);

// Made out of the compiler's sight, so the call stays a real virtual call.
__attribute__((noinline)) VirtualReceiver* makeReceiver(VirtualSum*& concrete) {
    concrete = new VirtualSum();
    return concrete;
}

void virtualCall(benchmark::State& state) {
    VirtualSum* concrete = nullptr;
    VirtualReceiver* receiver = makeReceiver(concrete);
    Qd::s64 v = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        receiver->take(&v);
        benchmark::DoNotOptimize(concrete->sum);
    }
    delete concrete;
}
BENCHMARK(virtualCall);

std::string generatedText() {
    std::string t = "bd = \"generated\"\nsetupTypeTable([\n\"TestCounter\"\n\"TestRelayX4\"\n])\n";
    for (int i = 0; i < 10000; ++i) {
        std::string n = "o" + std::to_string(i);
        t += n + " = create(" + (i % 4 == 3 ? "1" : "0") + ", \"" + n + "\")\n";
        if (i % 4 != 3)
            t += n + ".step = " + std::to_string(i % 7) + "\n" + n + ".label = \"label " + std::to_string(i % 13) + "\"\n";
        if (i > 0 && i % 4 != 3)
            t += "o" + std::to_string(i - 1) + ".connect(changed, " + n + ", set)\n";
    }
    return t;
}

void loadText(benchmark::State& state) {
    setUp();
    std::string text = generatedText();
    for (auto _ : state) {
        GLEngine e(10000, 0);
        glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e);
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
        benchmark::DoNotOptimize(e.objectCount());
    }
}
BENCHMARK(loadBinary)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
