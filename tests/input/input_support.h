// The input tests' fixtures: the pad layer over scripted pads and a
// headless window, and a small table whose controller is the real one.
#pragma once
#include "engine/core/display.h"
#include "engine/core/pad.h"
#include "logic/table/gl_table.h"
#include "os/pad/headless_pads.h"
#include "os/window/headless_window.h"
#include "table/input/gl_controller.h"
#include "table/input/input_state.h"

#include <memory>
#include <string>
#include <vector>

// A fresh input layer on pad 0's display and four scripted pads without
// dead zones, so that stick values arrive as set.
class InputRig {
public:
    InputRig();
    ~InputRig();
    // Pad i plugged in with that state (read from the next merge on).
    void pad(int i, const Qd::OsPadState& state);
    void key(int engineCode, bool down) { window->injectKey(engineCode, down); }
    void step() { inputUpdate(1.0f / 60.0f); }

    Qd::OsHeadlessPads pads;
    Qd::OsHeadlessWindow* window = nullptr;
    std::unique_ptr<Qd::Display> display;
};

// The program's logic types in the global registry, once.
void registerInputTestTypes();

// Stick value v (-1..1) as the pad layer's raw axis.
Qd::s16 axis(float v);

class ScriptedPlayTable : public GLPlayTable {
public:
    bool step(float, float) override { return true; }
    void writeState(DataBufferStream&) override {}
    bool readState(DataBufferStream&, Qd::u32, std::string&) override { return true; }
};

// A table from a small logic description (the required service objects
// are added), with GLController as its controller and every emission
// traced as "OBJECT SIGNAL VALUE".
class ControllerTable {
public:
    ControllerTable(const std::vector<std::string>& types, const std::string& body);
    ~ControllerTable();
    bool loaded() const { return table_ && table_->loaded(); }
    GLTable& table() { return *table_; }
    GLController& controller() { return *controller_; }
    GLTarget* object(const char* name);
    template <class T>
    T* as(const char* name) {
        return dynamic_cast<T*>(object(name));
    }
    // Start pass, then the trace hooks.
    void start();
    void tick(float dt = 1.0f / 60.0f) { table_->tick(dt); }
    std::string takeTrace();

private:
    struct Factory;
    std::unique_ptr<Factory> factory_;
    std::unique_ptr<GLTable> table_;
    GLController* controller_ = nullptr;
    std::string dir_;
};
