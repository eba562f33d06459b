// State switches: each input leaves through SignalK of the highest-numbered
// set limit not above the state of a state holder, else through "Else".
// Only -FLT_MAX itself counts as unset.
#pragma once
#include "logic/blocks/routing_build.h"
#include "logic/blocks/state_holder.h"

class StateSwitchBase : public GLTarget {
public:
    static constexpr Qd::s32 Members = 16;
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
class GLStateSwitchOf : public StateSwitchBase {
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
KV_STATE_DIVERTER(StateSwitchVOID, GLStateSwitchOf<GLVoid>);
KV_STATE_DIVERTER(StateSwitchINT, GLStateSwitchOf<Qd::s64>);
KV_STATE_DIVERTER(StateSwitchFLOAT, GLStateSwitchOf<float>);
KV_STATE_DIVERTER(StateSwitchSTRING, GLStateSwitchOf<GLUcs2>);
KV_STATE_DIVERTER(StateSwitchInt, StateSwitchINT);
#undef KV_STATE_DIVERTER
