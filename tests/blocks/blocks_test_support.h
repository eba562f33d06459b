// Test support of the value, timer and test blocks: a probe type whose
// functions record what reaches them (frame, probe name, value), an engine
// with the hot-seat save flag, fixture loading and a frame runner on the
// table clock.
#pragma once
#include "logic/blocks/value_blocks.h"
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "tests/fixtures/logic/value_probe.h"

#include <string>

struct BlockTrace {
    static BlockTrace& instance();
    int frame = 0;
    std::string text;
    void add(const GLTarget* probe, const std::string& value);
};

// Registers the block types and the probe (once).
void registerBlockTypes();
struct BlocksTypes {
    BlocksTypes() { registerBlockTypes(); }
};

class BlocksEngine : private BlocksTypes, public GLEngine {
public:
    BlocksEngine() : GLEngine(200, 0) {}
    bool hotseat = false;
    bool queryFlag(const GLStr& flagName) const override {
        return hotseat && flagName.equalsText("HotseatSaveMode");
    }
};

std::string readBlocksFixture(const std::string& name);

// Loads a fixture, runs the create, start and activation passes and the
// reset pass of a new game; clears the trace.
bool loadFixture(BlocksEngine& e, const std::string& name);
// The same for a description given as text.
bool loadFixtureText(BlocksEngine& e, const std::string& text);
// Frames of dt: table time advances, then lists 5, 7, 6, 4, 0, 2, 3.
void runFrames(GLEngine& e, int frames, float dt);
// Calls a registered function of an object with a value.
void call(GLEngine& e, const char* object, const char* function, const void* value = nullptr);
void callInt(GLEngine& e, const char* object, const char* function, Qd::s64 v);
void callFloat(GLEngine& e, const char* object, const char* function, float v);
void callText(GLEngine& e, const char* object, const char* function, const char* v);
// Saves the engine's logic state and restores it into the same engine.
bool saveState(GLEngine& e, DataBufferStream& out);
