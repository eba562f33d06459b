// Variable testers: on "test", read the state of the state holder named by
// "Number" and compare it with "limit".
#pragma once
#include "logic/blocks/state_holder.h"

// L is the type of the limit, FloatState selects which state of the holder is read, and PassValue
// whether the signals carry it.
template <typename L, bool FloatState, bool PassValue>
class GLVariableTester : public GLTarget {
public:
    StateHolder* Number = nullptr;
    L limit{};
    // The limit as it stood in onStart. If it was 10 and setLimit made it 25, reset brings back
    // 10.
    L startLimit{};
    void setLimit(const L* v) { limit = *v; }
    void test();
    void onStart() override { startLimit = limit; }
    void reset() override { limit = startLimit; }
    static Qd::s32 sigUnder, sigOver, sigEquals, sigNotEquals;

protected:
    // The record and its built mark belong to the getType of each concrete class and are passed in
    // by reference.
    static const GLTypeDescriptor* build(GLTypeDescriptor& record, Qd::u8& built, const char* name,
                                         GLFactory factory);
};

#define KV_TESTER_CLASS(Class, L, F, P)                        \
    class Class : public GLVariableTester<L, F, P> {           \
    public:                                                    \
        static const GLTypeDescriptor* getType();              \
    }

KV_TESTER_CLASS(VariableTesterINT_INT, Qd::s64, false, true);
KV_TESTER_CLASS(VariableTesterINT_VOID, Qd::s64, false, false);
KV_TESTER_CLASS(VariableTesterFLOAT_INT, float, true, true);
KV_TESTER_CLASS(VariableTesterFLOAT_VOID, float, true, false);

#undef KV_TESTER_CLASS
