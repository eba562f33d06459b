// Test support of the call blocks: the program's types plus a probe type
// whose functions record what reaches them, an engine with the hot-seat save
// flag, fixture loading, function calls by name and a captured log.
#pragma once
#include "logic/calls/function_call.h"
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"
#include "logic/core/logic_log.h"
#include "tests/fixtures/logic/value_probe.h"

#include <string>
#include <vector>

// The probe's trace: "name value" lines.
std::string& probeTrace();

// Registers the program's types and the probe (once).
void registerCallTestTypes();
struct CallTestTypes {
    CallTestTypes() { registerCallTestTypes(); }
};

class CallsEngine : private CallTestTypes, public GLEngine {
public:
    CallsEngine() : GLEngine(200, 0) {}
    bool hotseat = false;
    bool queryFlag(const GLStr& flagName) const override {
        return hotseat && flagName.equalsText("HotseatSaveMode");
    }
};

class CapturedLog : public GLLogSink {
public:
    CapturedLog() { previous_ = glSetLogSink(this); }
    ~CapturedLog() override { glSetLogSink(previous_); }
    void write(const char* line) override { lines.emplace_back(line); }
    bool contains(const std::string& part) const;
    std::vector<std::string> lines;

private:
    GLLogSink* previous_;
};

std::string readCallsFixture(const std::string& name);

// Loads tests/fixtures/calls/<name>, runs the create, attach, start and
// activation passes and the reset pass of a new game; clears the trace.
bool loadCallsFixture(CallsEngine& e, const std::string& name);

// A registered function of an object called with a value (none: void).
void call(GLEngine& e, const char* object, const char* function, const void* value = nullptr);
void callInt(GLEngine& e, const char* object, const char* function, Qd::s64 v);
void callText(GLEngine& e, const char* object, const char* function, const char* v);

template <class T>
T* objectAs(GLEngine& e, const char* name) {
    return dynamic_cast<T*>(e.findObject(name));
}
