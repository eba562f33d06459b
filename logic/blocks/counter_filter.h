// Counter filters: count inputs and let each through on "true" when the
// count satisfies the chosen expression against "limit", else on "false".
#pragma once
#include "logic/blocks/state_holder.h"

class CounterFilterBase : public StateHolder {
public:
    static const GLTypeDescriptor* getType();

    Qd::s32 counter = 0;
    Qd::s32 expression = 0;
    Qd::s64 limit = 1;
    Qd::s32 startLimit = 0;

    bool matches() const;
    // Counts one input and emits "count"; the caller then emits the outcome.
    bool countInput();

    void onStart() override { startLimit = static_cast<Qd::s32>(static_cast<Qd::u64>(limit)); }
    void reset() override;
    Qd::s32 getStateInt() const override { return matches() ? 1 : 0; }
    double getStateFloat() const override { return matches() ? 1.0 : 0.0; }

    void fnReset() { reset(); }
    void resetCounter() { counter = 0; }
    void setLimit(const Qd::s64* v) { limit = *v; }

    static Qd::s32 sigCount;
};

class CounterFilterVOID : public CounterFilterBase {
public:
    static const GLTypeDescriptor* getType();
    void input();
    static Qd::s32 sigTrue, sigFalse;
};
class CounterFilterBOOL : public CounterFilterBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const bool* v);
    static Qd::s32 sigTrue, sigFalse;
};
class CounterFilterINT : public CounterFilterBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const Qd::s64* v);
    static Qd::s32 sigTrue, sigFalse;
};
class CounterFilterFLOAT : public CounterFilterBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const float* v);
    static Qd::s32 sigTrue, sigFalse;
};
class CounterFilterSTRING : public CounterFilterBase {
public:
    static const GLTypeDescriptor* getType();
    void input(const GLUcs2* v);
    static Qd::s32 sigTrue, sigFalse;
};
