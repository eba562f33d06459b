// State cases: each input goes to Signal<state> of a state holder's integer
// state, clamped into the outputs in use, or to "outOfRange" with the range
// check on.
#pragma once
#include "logic/blocks/routing_build.h"
#include "logic/blocks/state_holder.h"

class StateCaseBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);

    StateHolder* stateHolder = nullptr;
    bool RangeCheck = false;
    bool onlyWarningInRangeCheck = false;

    void onStart() override {}
    // Emits Signal<index> with the value; an index naming no member sends
    // nothing. Families of other value types override it.
    virtual void emitSignal(Qd::s32, const void*) {}
    // Routes one input value.
    void route(const void* value);

    static constexpr Qd::s32 SigOutOfRange = 0;
};

template <class V>
class GLStateCaseOf : public StateCaseBase {
public:
    static constexpr Qd::s32 Members = 256;
    void input(const V* value) { route(value); }
    void emitSignal(Qd::s32 index, const void* value) override;
    static void buildMembers(GLTypeBuilder& b);
};

#define KV_STATE_CASE(Class, V)                                                                    \
    class Class : public GLStateCaseOf<V> {                                                        \
    public:                                                                                        \
        static const GLTypeDescriptor* getType();                                                  \
        static void build(GLTypeBuilder& b);                                                       \
    }
KV_STATE_CASE(StateCaseVOID, GLVoid);
KV_STATE_CASE(StateCaseINT, Qd::s64);
KV_STATE_CASE(StateCaseFLOAT, float);
KV_STATE_CASE(StateCaseSTRING, GLUcs2);
#undef KV_STATE_CASE
