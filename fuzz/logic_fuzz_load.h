// Shared parts of the logic fuzz targets: the program's own types registered
// once through the ordered list, a quiet log, a fresh engine per input and a
// frame loop in the table's list order. A load must refuse or load, never
// crash, read out of bounds or run forever.
#pragma once
#include "fuzz/fuzz_check.h"
#include "logic/blocks/delayed_call.h"
#include "logic/blocks/replicator.h"
#include "logic/core/binary_loader.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "engine/core/clock.h"

#include <cstddef>
#include <cstdint>

using GLFuzzLoader = bool (*)(const void* data, Qd::u32 size, GLEngine& engine);

// The program's types, once per process; logging goes nowhere.
inline void glFuzzSetUp() {
    class QuietLog : public GLLogSink {
        void write(const char*) override {}
    };
    static QuietLog quiet;
    static bool ready = [] {
        glSetLogSink(&quiet);
        // Timers and delays read the engine clock, as in the game.
        if (!Qd::qdEngineClock().started())
            Qd::qdClockStart();
        glRegisterAllProgramTypes(GLTypeRegistrar::instance());
        glRegistryStart();
        return true;
    }();
    (void)ready;
}

// Frames as the table runs them: its processing lists in its order, then
// the frame's delayed calls; the engine's entries are dropped at the end.
inline void glFuzzRunFrames(GLEngine& engine, int frames, float dt) {
    static const int order[] = {5, 7, 6, 4, 0, 2, 3};
    for (int f = 0; f < frames; ++f) {
        engine.time += dt;
        engine.runTime += dt;
        for (int list : order)
            engine.runProcessList(list, dt);
        DelayedCallBase::flushAll(&engine);
    }
    DelayedCallBase::resetAll(&engine);
}

inline void glFuzzStart(GLEngine& engine) {
    // The engine seeds its random numbers from the clock: a fixed seed keeps
    // every run of an input the same.
    engine.setSeed(0x5EED);
    engine.createPass();
    engine.startPass();
    engine.activatePass();
    // A game starts, as the ball manager starts one.
    engine.resetPass();
    glEmitGameStart(engine);
}

inline int glFuzzLoad(const uint8_t* data, size_t size, GLFuzzLoader load) {
    glFuzzSetUp();
    GLEngine engine(16, 0);
    if (load(data, static_cast<Qd::u32>(size), engine)) {
        glFuzzStart(engine);
        glFuzzRunFrames(engine, 3, 1.0f / 60.0f);
    }
    return 0;
}
