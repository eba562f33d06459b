// max_len: 65536
// The table controller's snapshot record and, after it, the logic state of
// a small table whose controller interfaces track the flippers and the
// plunger: the controller reads the record (refusing a damaged one), the
// logic state is restored, a few frames run on input taken from the tail
// of the bytes, and both are written again. It must refuse or read, never
// crash, read out of bounds or run forever.
#include "fuzz/fuzz_table_folder.h"
#include "table/input/gl_controller.h"
#include "table/input/input_state.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
// The number given to create is a position in the setupTypeTable list, so that list's order must
// match the calls: create(4, "s") makes the StickBarrier. Both interfaces share lim as their
// pressure limit, and ci also connects two pressure events to it, so input can move the limit
// while frames run.
const char* const FuzzTableText = "bd = \"FuzzController\"\n"
                                  "def build():\n"
                                  "    setupTypeTable([\n"
                                  "        \"GLControllerInterface\",\n"
                                  "        \"OwnedControllerInterface\",\n"
                                  "        \"FloatNumber\",\n"
                                  "        \"IntNumber\",\n"
                                  "        \"StickBarrier\",\n"
                                  "        \"BallManager\",\n"
                                  "    ])\n"
                                  "    ci = create(0, \"ci\")\n"
                                  "    oi = create(1, \"oi\")\n"
                                  "    lim = create(2, \"lim\")\n"
                                  "    cnt = create(3, \"cnt\")\n"
                                  "    s = create(4, \"s\")\n"
                                  "    bm = create(5, \"bm\")\n"
                                  "    lim.Number = 0.5\n"
                                  "    ci.pressureLimit = lim\n"
                                  "    ci.processEnabled = TRUE\n"
                                  "    ci.connect(leftJustPressed, cnt, inc1)\n"
                                  "    ci.connect(rightPressureChanged, lim, set)\n"
                                  "    ci.connect(launchDetected, cnt, inc1)\n"
                                  "    ci.connect(launchPressureChanged, lim, set)\n"
                                  "    oi.pressureLimit = lim\n"
                                  "    oi.connect(leftJustReleased, cnt, inc1)\n"
                                  "    return\n";

class RunningPlay : public GLPlayTable {
public:
    bool step(float, float) override { return true; }
    void writeState(DataBufferStream&) override {}
    bool readState(DataBufferStream&, Qd::u32, std::string&) override { return true; }
};

// Hands the table its parts and remembers the controller made last, so the fuzz entry can call it
// directly.
class FuzzFactory : public GLTableFactory {
public:
    // Not owned here; each new table overwrites it, and it is good only while that table lives.
    GLController* controller = nullptr;
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return new RunningPlay(); }
    GLTableController* createController(GLTable& t) override { return controller = new GLController(t); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

// Keeps the folder and factory across runs, while make() builds a fresh table each time.
struct FuzzTable {
    GLFuzzTableFolder folder{FuzzTableText};
    FuzzFactory factory;
    std::unique_ptr<GLTable> make() {
        GLTableSides sides = folder.sides(factory);
        auto t = std::make_unique<GLTable>(folder.record, 0, 0, sides);
        // The table text is fixed, so a failure here comes from the setup and not from the fuzz
        // input.
        if (!t->loaded() || !factory.controller)
            std::abort();
        // A fixed seed lets the same bytes replay the same run.
        t->setSeed(1);
        t->startPass();
        t->tick(1.0f / 240.0f);
        return t;
    }
};

FuzzTable& fuzzTable() {
    static FuzzTable t;
    return t;
}

float unit(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    inputResetLayer();
    auto table = fuzzTable().make();
    // Taken after make(), which is what sets the pointer.
    GLController& c = *fuzzTable().factory.controller;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    DataBufferStream in;
    in.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    std::string why;
    if (c.readState(in, why)) {
        // Every accepted field is in range.
        if (c.leftMotor > 65535 || c.flick.direction < -1 || c.flick.direction > 1 || !std::isfinite(c.nudgeX))
            std::abort();
        // Reads on in the same stream, right after the controller's record. When that record is
        // refused this is skipped, but the frames and the save below still run.
        table->restoreLogicState(in);
    }
    // Frames on input from the last bytes.
    InputState& r = inputRecords[0];
    // The last byte drives the first frame; inputs shorter than eight bytes are filled up with 0.
    for (size_t i = 0; i < 8; ++i) {
        const std::uint8_t b = size > i ? data[size - 1 - i] : 0;
        r.leftFlipperValue = unit(b);
        // The product wraps to a byte, so the two flippers differ: b = 40 gives 280, kept as 24.
        r.rightFlipperValue = unit(static_cast<std::uint8_t>(b * 7));
        // Odd bytes give a full launch, even ones at most 127/255, just under half.
        r.launchValue = (b & 1) ? 1.0f : unit(static_cast<std::uint8_t>(b >> 1));
        r.launchSource = static_cast<Qd::u8>(b % 3);
        r.launchTrigger = (b & 2) != 0;
        r.nudgeX = (b & 4) ? -1.0f : 0.0f;
        table->tick(1.0f / 240.0f);
    }
    DataBufferRef out(new DataBuffer(1u << 20));
    DataBufferStream s(out.get());
    // Written in the order the input is read: controller first, then logic state.
    c.writeState(s);
    table->saveLogicState(s);
    return 0;
}
