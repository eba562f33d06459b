// Test support of the delay, messaging, task and game-mode blocks: a traced
// resource interface (its owner hooks and "setOn"/"setOff" append to the
// block trace), frames that end with the delayed-call flush of the table
// frame, and a log sink that keeps refusals.
#pragma once
#include "logic/blocks/delayed_call.h"
#include "logic/blocks/resource.h"
#include "logic/core/logic_log.h"
#include "tests/blocks/blocks_test_support.h"

#include <string>

class TraceInterface : public GLResourceInterfaceRo {
public:
    static const GLTypeDescriptor* getType();
    // Resources, named by reference properties.
    GLTarget* Resource = nullptr;
    GLTarget* Resource2 = nullptr;
    void acquire(GLResource*) override { note("acquire"); }
    void release(GLResource*) override { note("release"); }
    void onOwnerPause(bool released) override { note(released ? "pause+release" : "pause"); }
    void onOwnerResume() override { note("resume"); }
    void setOn() { note("setOn"); }
    void setOff() { note("setOff"); }
    void note(const char* what) { BlockTrace::instance().add(this, what); }
};

// The block types, the probe and the traced interface (once).
void registerDelayTypes();

// Loads a fixture as loadFixture does, with the traced interface known.
bool loadDelayFixture(BlocksEngine& e, const std::string& name);

// n table frames of dt: the lists, then the flush of delayed calls.
void delayFrames(BlocksEngine& e, int n, float dt);

struct CapturedLog : GLLogSink {
    std::string lines;
    GLLogSink* previous = nullptr;
    CapturedLog() { previous = glSetLogSink(this); }
    ~CapturedLog() override { glSetLogSink(previous); }
    void write(const char* line) override {
        lines += line;
        lines += "\n";
    }
};

inline std::string& delayTrace() { return BlockTrace::instance().text; }
