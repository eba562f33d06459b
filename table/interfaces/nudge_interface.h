// TableNudgeInterface lets table logic nudge the table with its own vector.
// DebugKeys listens on a key name or a pad button sequence and reports
// "pressed" then "released" from the table's debug-key dispatch while its
// processing is enabled.
#pragma once
#include "logic/core/engine.h"
#include "logic/table/table_parts.h"

class TableNudgeInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    float X = 0.5f;
    float Y = 0.5f;

    void nudge();

private:
    void fnSetX(const float* v) { X = *v; }
    void fnSetY(const float* v) { Y = *v; }
};

class DebugKeys : public GLProcessableTarget<1>, public GLTableDebugKeys {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    GLStr Key;
    GLStr xbox36_key_sequence_ABXYUDLR;

    static Qd::s32 sigPressed, sigReleased;

    ~DebugKeys() override;
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }
    void onStart() override;
    void reset() override { refreshProcess(); }
    // The key event of the dispatch.
    void step() override;

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};
