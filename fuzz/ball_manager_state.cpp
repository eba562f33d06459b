// max_len: 262144
// The ball manager's block of the table snapshot on arbitrary bytes: a small
// hot-seat table (ball manager, launcher, ball, a number) reads the input as
// the block, which restores the current player's logic state; then a ball
// ends, the players change (the outgoing state saved, the incoming one
// restored) and the block is written again. It must refuse or read, never
// crash, read out of bounds or run forever.
#include "table/balls/ball_manager.h"
#include "fuzz/fuzz_table_folder.h"
#include "table/core/physics_play_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const char* const FuzzTableText = "bd = \"FuzzBalls\"\n"
                                  "def build():\n"
                                  "    setupTypeTable([\n"
                                  "        \"StickBarrier\",\n"
                                  "        \"BallManager\",\n"
                                  "        \"PlungerLauncher\",\n"
                                  "        \"BallSaver\",\n"
                                  "        \"Ball\",\n"
                                  "        \"IntNumber\",\n"
                                  "    ])\n"
                                  "    s = create(0, \"s\")\n"
                                  "    bm = create(1, \"bm\")\n"
                                  "    l = create(2, \"l\")\n"
                                  "    v = create(3, \"v\")\n"
                                  "    b = create(4, \"b\")\n"
                                  "    n = create(5, \"n\")\n"
                                  "    n.Number = 4\n"
                                  "    v.defaultTime = 2.0\n"
                                  "    return\n";

class FuzzFactory : public GLTableFactory {
public:
    GLPlayTable* createPlayTable(GLTable&, const GLTableRecord&) override { return new PhysicsPlayTable(); }
    GLTableController* createController(GLTable&) override { return new GLTableController(); }
    GLTableLamps* createLamps(GLTable&) override { return new GLTableLamps(); }
};

struct FuzzTable {
    GLFuzzTableFolder folder{FuzzTableText};
    FuzzFactory factory;

    // A table made for two hot-seat players, started, with a game running.
    std::unique_ptr<GLTable> make() {
        GLTableSides sides = folder.sides(factory);
        auto t = std::make_unique<GLTable>(folder.record, 3, 0, sides);
        if (!t->loaded())
            std::abort();
        t->setSeed(1);
        t->startPass();
        t->tick(1.0f / 240.0f);
        manager(*t).startGame(2);
        t->snapshotFormat = GLTable::SnapshotFormat;
        return t;
    }
    static BallManager& manager(GLTable& t) {
        auto* m = dynamic_cast<BallManager*>(t.ballManager);
        if (!m)
            std::abort();
        return *m;
    }
};

FuzzTable& fuzzTable() {
    static FuzzTable t;
    return t;
}

// Reads the block, plays a change of player and writes the block again.
void exercise(GLTable& table, std::string& bytes) {
    BallManager& m = FuzzTable::manager(table);
    DataBufferStream in;
    in.openRaw(bytes.data(), static_cast<Qd::u32>(bytes.size()));
    m.readState(in);
    m.ballout(0);
    m.balloutFinished();
    for (int i = 0; i < 3; ++i)
        table.tick(1.0f / 240.0f);
    DataBufferRef out(new DataBuffer(1u << 20));
    DataBufferStream s(out.get());
    m.writeState(s);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto table = fuzzTable().make();
    std::string copy(reinterpret_cast<const char*>(data), size);
    exercise(*table, copy);
    return 0;
}

#ifdef KV_BALL_MANAGER_STATE_SEEDS
// Writes the seed corpus: the block of a fresh two-player game, the block
// after a change of player, and the latter cut short.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    auto table = fuzzTable().make();
    BallManager& m = FuzzTable::manager(*table);
    auto save = [&](const char* name, Qd::u32 keep) {
        DataBufferRef out(new DataBuffer(1u << 20));
        DataBufferStream s(out.get());
        m.writeState(s);
        if (s.writeFailed)
            return false;
        FILE* f = std::fopen((std::string(argv[1]) + "/" + name).c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(out->data, 1, keep && keep < s.position ? keep : s.position, f);
        std::fclose(f);
        return true;
    };
    bool ok = save("fresh.block", 0);
    m.ballout(0);
    m.balloutFinished();
    for (int i = 0; i < 3; ++i)
        table->tick(1.0f / 240.0f);
    ok = ok && save("second_player.block", 0) && save("cut.block", 80);
    return ok ? 0 : 1;
}
#endif
