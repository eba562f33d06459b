// Random choices. A circular random switch passes each input to one of its
// connected outputs drawn like from a bag (every output once per cycle), and
// never repeats one of its minDistance most recent picks while another may
// be drawn. A weighted choice picks an option with probabilities from an
// array of weights, avoiding the picks it remembers.
#pragma once
#include "logic/blocks/array_block.h"
#include "logic/core/engine.h"

class CircularRandomSwitchBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 OutputCount = 32;

    GLArray<Qd::s64> Cases;
    GLArray<Qd::s64> LastCases;
    Qd::s64 minDistance = 0;
    GLArray<Qd::s64> connectedCases;

    void onStart() override;
    void reset() override;
    // A restored bag keeps only output numbers, the recent picks at most one
    // per output: a record cannot make a pick search without bound.
    bool afterSnapshotRead() override;
    virtual void emitCase(Qd::s32 output, const void* value);

    void fnReset() { reset(); }
    // Draws among the bag's entries that are not recent picks, or from the
    // whole bag when every entry is a recent pick; then emits.
    void pick(const void* value);

    bool isRecent(Qd::s64 c) const;
};

class CircularRandomSwitchVOID : public CircularRandomSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    void input() { pick(nullptr); }
};

class CircularRandomSwitchINT : public CircularRandomSwitchBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const Qd::s64* v) { pick(v); }
    void emitCase(Qd::s32 output, const void* value) override;
};

class WeightedChoice : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    ArrayBase* field = nullptr;
    Qd::s64 memoryLength = 0;
    ArrayBase* memory = nullptr;
    GLArray<float> cumulative;
    float total = 0.0f;
    Qd::s32 optionCount = 0;

    void onStart() override {}
    void setDifferentRandom();
    static Qd::s32 sigOption, sigNoOtherOption;
};
