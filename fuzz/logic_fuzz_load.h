// Shared body of the logic loader fuzz targets: load arbitrary bytes with the
// given loader; a load that succeeds is started and run for a few frames. It
// must refuse or load, never crash, read out of bounds or run forever.
#pragma once
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "tests/fixtures/logic/test_types.cpp"

#include <cstddef>
#include <cstdint>

using GLFuzzLoader = bool (*)(const void* data, Qd::u32 size, GLEngine& engine);

inline int glFuzzLoad(const uint8_t* data, size_t size, GLFuzzLoader load) {
    class QuietLog : public GLLogSink {
        void write(const char*) override {}
    };
    static QuietLog quiet;
    static bool ready = [] {
        glSetLogSink(&quiet);
        glRegisterTestTypes();
        return true;
    }();
    (void)ready;
    GLEngine engine(16, 0);
    if (load(data, static_cast<Qd::u32>(size), engine)) {
        engine.createPass();
        engine.startPass();
        engine.activatePass();
        glRunFrames(engine, 3, 1.0f / 60.0f);
        TraceRecorder::instance().clear();
    }
    return 0;
}
