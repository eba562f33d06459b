// max_len: 65536
// Logic state and object snapshots restored from arbitrary bytes into a
// fresh engine loaded from one of the project's descriptions (values,
// timers, tests, routing, delays, messaging, tasks, game modes, calls,
// lamps, the operator menu and its testers).
// Byte 0 picks the description, byte 1 the reader and the byte order: the
// whole record (restoreLogicState) or one object's snapshot reader. The
// restored logic then runs a few frames, saves and restores. Before that, a
// state the logic reached itself (byte 2: frames run) is saved, restored and
// saved again: the same record.
#include "fuzz/logic_fuzz_load.h"
#include "fuzz/logic_fuzz_state.h"
#include "logic/core/data_buffer.h"
#include "logic/core/logic_convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
const char* const Descriptions[] = {
    "data/logic/routing.py",
    "tests/fixtures/blocks/numbers.py",
    "tests/fixtures/blocks/timer.py",
    "tests/fixtures/blocks/tests.py",
    "tests/fixtures/blocks/casts.py",
    "tests/fixtures/blocks/interp.py",
    "tests/fixtures/blocks/repeat.py",
    "tests/fixtures/blocks/delay_calls.py",
    "tests/fixtures/blocks/delay_delayers.py",
    "tests/fixtures/blocks/delay_fields.py",
    "tests/fixtures/blocks/delay_interface.py",
    "tests/fixtures/blocks/delay_maths.py",
    "tests/fixtures/blocks/delay_messages.py",
    "tests/fixtures/blocks/delay_owner_ro.py",
    "tests/fixtures/blocks/delay_owners.py",
    "tests/fixtures/blocks/delay_pausers.py",
    "tests/fixtures/blocks/delay_random.py",
    "tests/fixtures/blocks/delay_switches.py",
    "tests/fixtures/blocks/delay_tasks.py",
    "tests/lamps/fixtures/lamps.py",
    "tests/service/fixtures/menu_state.py",
    "tests/service/fixtures/tester_state.py",
};
const Qd::u32 Versions[] = {12, 11, 6, 0};

// The descriptions in binary form (converted once); found from the working
// folder (the source tree, as the fuzz runs start there) or KV_SOURCE_DIR.
// Statements naming types outside the program (the block tests' probes) are
// left out by the conversion; every program block of the description stays.
std::vector<std::vector<Qd::u8>>& binaries() {
    static std::vector<std::vector<Qd::u8>> all =
        glFuzzConvertDescriptions("logic_state", Descriptions, sizeof Descriptions / sizeof Descriptions[0]);
    return all;
}

bool save(GLEngine& engine, std::vector<Qd::u8>& out, Qd::u8 order) { return glFuzzSaveState(engine, out, order); }

void restore(GLEngine& engine, std::vector<Qd::u8>& bytes, Qd::u8 order) { glFuzzRestoreState(engine, bytes, order); }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    glFuzzSetUp();
    binaries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const std::vector<std::vector<Qd::u8>>& all = binaries();
    const std::vector<Qd::u8>& description = all[data[0] % all.size()];
    const Qd::u8 mode = data[1];
    const Qd::u8 order = (mode & 1) ? 2 : 0;
    GLEngine engine(64, 0);
    engine.snapshotFormat = static_cast<Qd::s32>(Versions[(mode >> 1) & 3]);
    kvfuzz::check(glLoadLogicBinary(description.data(), static_cast<Qd::u32>(description.size()), engine));
    glFuzzStart(engine);
    glFuzzRunFrames(engine, 1 + (data[2] >> 4), 1.0f / 60.0f);

    // A state the logic made itself restores to one that saves the same
    // record.
    std::vector<Qd::u8> first, second;
    kvfuzz::check(save(engine, first, order));
    restore(engine, first, order);
    kvfuzz::check(save(engine, second, order));
    if (first != second && std::getenv("KV_FUZZ_LOG")) {
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at])
            ++at;
        std::fprintf(stderr, "states differ at byte %zu of %zu / %zu\n", at, first.size(), second.size());
    }
    kvfuzz::check(first == second);

    // The hostile record: the whole of it, or one object's own reader and
    // its after-restore hooks.
    std::vector<Qd::u8> body(data + 3, data + size);
    if (mode & 8) {
        glFuzzReadObjectSnapshot(engine, engine.objectAt(data[2] % engine.objectCount()), body, order);
    } else {
        restore(engine, body, order);
    }
    // What it restored runs, saves and restores (values the logic never
    // makes need not survive that unchanged).
    glFuzzRunFrames(engine, 2, 1.0f / 60.0f);
    std::vector<Qd::u8> after;
    if (save(engine, after, order))
        restore(engine, after, order);
    glFuzzRunFrames(engine, 1, 1.0f / 60.0f);
    return 0;
}
