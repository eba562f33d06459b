// The debug save reader on arbitrary bytes: the input is written as
// "DEBUG.SAVE" in a scratch working directory and a small table's debug
// interface loads it; a taken state runs a few steps and is saved again. It
// must refuse or read, never crash, read out of bounds or run forever. With
// KV_FUZZ_WRITE_SEEDS=DIR set it first writes the saves of the fresh table
// and of one that ran a second into DIR (seed corpus).
#include "fuzz/fuzz_table_folder.h"
#include "fuzz/fuzz_table_factory.h"
#include "table/interfaces/debug_interface.h"

#include <cstddef>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const char* const FuzzTableText = "bd = \"FuzzDebugSave\"\n"
                                  "def build():\n"
                                  "    setupTypeTable([\n"
                                  "        \"TableDebugInterface\",\n"
                                  "        \"IntNumber\",\n"
                                  "        \"DotMatrixHandler\",\n"
                                  "        \"OnScreenButtons\",\n"
                                  "        \"BallManager\",\n"
                                  "        \"StickBarrier\",\n"
                                  "    ])\n"
                                  "    dbg = create(0, \"dbg\")\n"
                                  "    n = create(1, \"n\")\n"
                                  "    dmd = create(2, \"dmd\")\n"
                                  "    osb = create(3, \"osb\")\n"
                                  "    m = create(4, \"m\")\n"
                                  "    w = create(5, \"w\")\n"
                                  "    n.Number = 4\n"
                                  "    return\n";


struct FuzzTable {
    GLFuzzTableFolder folder{FuzzTableText};
    GLFuzzTableFactory factory;
    std::string scratch;

    FuzzTable() {
        char pattern[] = "/tmp/kv_fuzz_debug_save_XXXXXX";
        scratch = mkdtemp(pattern) ? pattern : "/tmp";
    }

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

// The save is addressed relative to the working directory: each run works
// in the scratch folder and goes back, so the fuzzer's own paths hold.
class InScratch {
public:
    InScratch() : back_(open(".", O_RDONLY | O_DIRECTORY)) {
        if (back_ < 0 || chdir(fuzzTable().scratch.c_str()) != 0)
            std::abort();
    }
    ~InScratch() {
        if (fchdir(back_) != 0)
            std::abort();
        close(back_);
    }

private:
    int back_;
};

TableDebugInterface* debugOf(GLTable& table) {
    return dynamic_cast<TableDebugInterface*>(table.findObject(GLStr::fromText("dbg")));
}

void writeSeed(const std::string& dir, const char* name, int frames) {
    std::string bytes;
    {
        InScratch here;
        auto table = fuzzTable().make();
        TableDebugInterface* dbg = debugOf(*table);
        for (int i = 0; i < frames; ++i)
            table->tick(1.0f / 240.0f);
        if (!dbg || !dbg->debugSave())
            return;
        FILE* f = std::fopen(TableDebugInterface::SaveFile, "rb");
        if (!f)
            return;
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS")) {
        writeSeed(dir, "fresh.save", 0);
        writeSeed(dir, "running.save", 240);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InScratch here;
    auto table = fuzzTable().make();
    TableDebugInterface* dbg = debugOf(*table);
    if (!dbg)
        return 0;
    FILE* f = std::fopen(TableDebugInterface::SaveFile, "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (dbg->debugLoad()) {
        for (int i = 0; i < 3; ++i)
            table->tick(1.0f / 240.0f);
        dbg->debugSave();
    }
    return 0;
}
