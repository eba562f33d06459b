// max_len: 65536
// Display logic state restored from arbitrary bytes: interfaces with their
// shown animations, messages and end records ({event index, text}),
// emitters, next-generation displays and the initials entry, in a fresh
// engine loaded from one of the display's descriptions. Byte 0 picks the
// description, byte 1 the reader (whole state or one object's snapshot)
// and the byte order, byte 2 the frames run before the save. The restored
// logic then paints, saves and restores again.
#include "fuzz/logic_fuzz_load.h"
#include "fuzz/logic_fuzz_state.h"
#include "logic/core/data_buffer.h"
#include "logic/core/logic_convert.h"
#include "table/dmd/dmd_display.h"
#include "table/dmd/dmd_emitters.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
const char* const Descriptions[] = {
    "tests/fixtures/dmd/scene_basic.py", "tests/fixtures/dmd/scene_queue.py",  "tests/fixtures/dmd/scene_paint.py",
    "tests/fixtures/dmd/scene_emit.py",  "tests/fixtures/dmd/scene_ming.py",   "tests/fixtures/dmd/scene_initials.py",
    "data/tables/demo/fragments/dmd.py",
};

// An engine with a display resource set (no members loaded: fonts and
// movies stay empty) and an event index of its own.
class FuzzEngine : public GLEngine, public DmResourceHost, public DmTableServices {
public:
    FuzzEngine() : GLEngine(64, 0) {}
    ~FuzzEngine() override { shutdown(); }
    DotMatrixResources* dotMatrixResources() override { return &resources; }
    void registerEvent(const GLStr& name, Event* event) override { events.push_back({name, event}); }
    Event* findEvent(const GLStr& name) override {
        for (auto& e : events)
            if (e.first.equals(name))
                return e.second;
        return nullptr;
    }
    void addScore(Qd::s64, const void*, bool) override {}
    const void* findModelNode(const GLStr&) override { return nullptr; }
    DotMatrixResources resources;
    std::vector<std::pair<GLStr, Event*>> events;
};

std::vector<std::vector<Qd::u8>>& binaries() {
    static std::vector<std::vector<Qd::u8>> all =
        glFuzzConvertDescriptions("dmd_state", Descriptions, sizeof Descriptions / sizeof Descriptions[0]);
    return all;
}

bool save(GLEngine& engine, std::vector<Qd::u8>& out, Qd::u8 order) { return glFuzzSaveState(engine, out, order); }

void restore(GLEngine& engine, std::vector<Qd::u8>& bytes, Qd::u8 order) { glFuzzRestoreState(engine, bytes, order); }

void frames(GLEngine& engine, DotMatrix* dm, int n) {
    for (int f = 0; f < n; ++f) {
        glFuzzRunFrames(engine, 1, 1.0f / 30.0f);
        if (dm)
            dm->update();
    }
}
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
    FuzzEngine engine;
    engine.snapshotFormat = 12;
    kvfuzz::check(glLoadLogicBinary(description.data(), static_cast<Qd::u32>(description.size()), engine));
    engine.bindResourcesPass(nullptr, nullptr, nullptr, nullptr);
    glFuzzStart(engine);
    DotMatrix* dm = dmDisplayOf(&engine);
    if (!dm) {
        GLTarget* o = engine.createObject(GLStr::fromText("DotMatrix"), GLStr::fromText("DotMatrix"),
                                          GLStr::fromText("DotMatrix"), true);
        dm = dynamic_cast<DotMatrix*>(o);
    }
    if (dm) {
        dm->bindResources();
        dm->setColorPreset(0);
    }
    // Content for the state: every emitter fires, every event is shown on
    // the first classic interface.
    DMInterface* first = nullptr;
    for (Qd::s32 i = 0; i < engine.objectCount(); ++i) {
        GLTarget* o = engine.objectAt(i);
        if (auto* b = dynamic_cast<DMInterfaceBase*>(o))
            b->setDisplay(dm);
        if (!first)
            first = dynamic_cast<DMInterface*>(o);
    }
    for (Qd::s32 i = 0; i < engine.objectCount(); ++i) {
        GLTarget* o = engine.objectAt(i);
        if (auto* e = dynamic_cast<EventEmiter*>(o))
            e->emit();
        else if (auto* ev = dynamic_cast<Event*>(o)) {
            DMI_AND_Data_Ref ref{first, GLUcs2()};
            ev->emit_on_this(&ref);
        }
    }
    frames(engine, dm, 1 + (data[2] >> 4));

    std::vector<Qd::u8> first_state, second_state;
    kvfuzz::check(save(engine, first_state, order));
    // A state the logic made itself restores to one that saves the same
    // record.
    restore(engine, first_state, order);
    kvfuzz::check(save(engine, second_state, order));
    kvfuzz::check(first_state == second_state);

    std::vector<Qd::u8> body(data + 3, data + size);
    if (mode & 8) {
        glFuzzReadObjectSnapshot(engine, engine.objectAt(data[2] % engine.objectCount()), body, order);
    } else {
        restore(engine, body, order);
    }
    if (dm)
        dm->paint();
    frames(engine, dm, 3);
    std::vector<Qd::u8> after;
    if (save(engine, after, order))
        restore(engine, after, order);
    frames(engine, dm, 1);
    return 0;
}
