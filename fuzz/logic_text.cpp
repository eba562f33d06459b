// The text logic loader on arbitrary bytes: it must refuse or load, never
// crash, read out of bounds or run forever.
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_loader.h"
#include "tests/fixtures/logic/test_types.cpp"

namespace {
class QuietLog : public GLLogSink {
    void write(const char*) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietLog quiet;
    static bool ready = [] {
        glSetLogSink(&quiet);
        glRegisterTestTypes();
        return true;
    }();
    (void)ready;
    GLEngine engine(16, 0);
    if (glLoadLogicText(data, static_cast<Qd::u32>(size), engine)) {
        engine.createPass();
        engine.startPass();
        engine.activatePass();
        glRunFrames(engine, 3, 1.0f / 60.0f);
        TraceRecorder::instance().clear();
    }
    return 0;
}
