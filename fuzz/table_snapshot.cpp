// The table snapshot reader on arbitrary bytes: a small table (value blocks,
// a timer, the ball manager and stuck-ball watchdog every table needs, a
// physics play table with one ball) reads the input as a table snapshot and,
// when it takes it over, runs a few update steps and writes a snapshot
// again. It must refuse or read, never crash, read out of bounds or run
// forever. With KV_FUZZ_WRITE_SEEDS=DIR set it first writes the snapshots of
// the fresh table and of one that ran a second into DIR (seed corpus).
#include "fuzz/fuzz_table_folder.h"
#include "fuzz/fuzz_table_factory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const char* const FuzzTableText = "bd = \"FuzzTable\"\n"
                                  "def build():\n"
                                  "    setupTypeTable([\n"
                                  "        \"IntNumber\",\n"
                                  "        \"Timer\",\n"
                                  "        \"Cast_VOID_FLOAT\",\n"
                                  "        \"BallManager\",\n"
                                  "        \"StickBarrier\",\n"
                                  "    ])\n"
                                  "    n = create(0, \"n\")\n"
                                  "    t = create(1, \"t\")\n"
                                  "    d = create(2, \"d\")\n"
                                  "    m = create(3, \"m\")\n"
                                  "    w = create(4, \"w\")\n"
                                  "    n.Number = 4\n"
                                  "    d.data = 0.25\n"
                                  "    d.connect(signal, t, setAlarmDelta)\n"
                                  "    return\n";


struct FuzzTable {
    GLFuzzTableFolder folder{FuzzTableText};
    GLFuzzTableFactory factory;

    FuzzTable() { folder.record.tableId = 3; }

    std::unique_ptr<GLTable> make() {
        GLTableSides sides = folder.sides(factory);
        auto t = std::make_unique<GLTable>(folder.record, 0, 0, sides);
        t->setSeed(1);
        t->startPass();
        return t;
    }
};

FuzzTable& fuzzTable() {
    static FuzzTable t;
    return t;
}

void writeSeed(const std::string& dir, const char* name, int frames) {
    auto table = fuzzTable().make();
    for (int i = 0; i < frames; ++i)
        table->tick(1.0f / 240.0f);
    DataBufferRef out(new DataBuffer(1u << 16));
    DataBufferStream s(out.get());
    table->writeSnapshot(s);
    if (!s.intact())
        return;
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(s.data, 1, s.position, f);
        std::fclose(f);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS")) {
        writeSeed(dir, "fresh.snap", 0);
        writeSeed(dir, "running.snap", 240);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto table = fuzzTable().make();
    std::string copy(reinterpret_cast<const char*>(data), size);
    DataBufferStream in;
    in.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    if (table->readSnapshot(in)) {
        for (int i = 0; i < 3; ++i)
            table->tick(1.0f / 240.0f);
        DataBufferRef out(new DataBuffer(1u << 16));
        DataBufferStream s(out.get());
        table->writeSnapshot(s);
    }
    return 0;
}

#ifdef KV_TABLE_SNAPSHOT_SEEDS
// Writes the seed corpus: a fresh snapshot, one after a few steps with
// on-screen buttons set, and the same image cut short.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    auto table = fuzzTable().make();
    auto save = [&](const char* name, Qd::u32 keep) {
        DataBufferRef out(new DataBuffer(1u << 16));
        DataBufferStream s(out.get());
        if (!table->writeSnapshot(s))
            return false;
        FILE* f = std::fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(out->data, 1, keep && keep < s.position ? keep : s.position, f);
        std::fclose(f);
        return true;
    };
    bool ok = save("fresh.snap", 0);
    for (int i = 0; i < 30; ++i)
        table->tick(1.0f / 240.0f);
    table->setOnScreenButton(1, 1, 1, 7, GLStr::fromText("plunger"), GLStr::fromText("plunger_off"));
    ok = ok && save("running.snap", 0) && save("cut.snap", 60);
    return ok ? 0 : 1;
}
#endif
