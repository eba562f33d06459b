// The emission trace of the logic tool: every signal of every object is
// tapped, so each emission is written as "frame object signal value" before
// it reaches its receiver (if any). The receiver sees what it saw before.
#pragma once
#include "logic/core/engine.h"

#include <memory>
#include <string>
#include <vector>

class EmissionTrace {
public:
    // Taps every signal of the engine's objects not tapped yet; call after
    // the start passes, and again to take in objects created since.
    void tap(GLEngine& engine);
    void setFrame(int f) { frame_ = f; }
    const std::string& text() const { return text_; }
    // Signals that could not be tapped (the connection array was full).
    int untapped() const { return untapped_; }

private:
    // A stand-in receiver: records, then hands the value to the original.
    class Tap : public GLTarget {
    public:
        EmissionTrace* trace = nullptr;
        GLTarget* emitter = nullptr;
        Qd::s32 signal = 0;
        GLConnection original;
    };
    static void* thunk(GLTarget* tap, Qd::u16 index, const void* value);
    void record(const Tap& tap, const void* value);

    std::vector<std::unique_ptr<Tap>> taps_;
    std::string text_;
    int frame_ = 0;
    int untapped_ = 0;
    // Objects are appended to the engine's list: those before this index
    // are tapped.
    Qd::s32 tappedObjects_ = 0;
};

// The text of a value of the named logic value type.
std::string glToolValueText(const GLStr& valueType, const void* value);
