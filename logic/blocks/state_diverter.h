// State diverters: each input leaves through SignalK of the highest-numbered
// limit that equals the state of a state holder exactly, else through
// "Else". Negative limits never match.
#pragma once
#include "logic/blocks/routing_build.h"
#include "logic/blocks/state_holder.h"

class StateDiverterBase : public GLTarget {
public:
    static constexpr Qd::s32 Members = 32;
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);

    StateHolder* stateHolder = nullptr;
    float limits[Members];

    void onStart() override {}
    // Emits SignalK (K = index + 1) or "Else" with the value; families of
    // other value types override both.
    virtual void emitSignal(Qd::s32, const void*) {}
    virtual void emitElse(const void*) {}
    // Routes one input value. Without a holder it goes to "Else".
    void route(const void* value);

    static constexpr Qd::s32 SigElse = 0;
};

template <class V>
class GLStateDiverterOf : public StateDiverterBase {
public:
    void input(const V* value) { route(value); }
    void emitSignal(Qd::s32 index, const void* value) override {
        glRouteEmit<V>(this, index + 1, static_cast<const V*>(value));
    }
    void emitElse(const void* value) override { glRouteEmit<V>(this, SigElse, static_cast<const V*>(value)); }
    static void buildMembers(GLTypeBuilder& b);
};

#define KV_STATE_DIVERTER(Class, Base)                                                             \
    class Class : public Base {                                                                    \
    public:                                                                                        \
        static const GLTypeDescriptor* getType();                                                  \
        static void build(GLTypeBuilder& b);                                                       \
    }
KV_STATE_DIVERTER(StateDiverterVOID, GLStateDiverterOf<GLVoid>);
KV_STATE_DIVERTER(StateDiverterINT, GLStateDiverterOf<Qd::s64>);
KV_STATE_DIVERTER(StateDiverterFLOAT, GLStateDiverterOf<float>);
KV_STATE_DIVERTER(StateDiverterSTRING, GLStateDiverterOf<GLUcs2>);
KV_STATE_DIVERTER(StateDiverterInt, StateDiverterINT);
#undef KV_STATE_DIVERTER
