// Switches: each input leaves through SignalK of the highest-numbered limit
// in use that is not above the stored Value; nothing leaves when none
// qualifies. Reset returns Value to what it was at the start hook.
#pragma once
#include "logic/blocks/routing_build.h"

class SwitchBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);

    float Value = 0.0f;
    float startValue = 0.0f;
    bool hasStartValue = false;

    void setValue(const float* v) { Value = *v; }
    void intSetValue(const Qd::s64* v) { Value = static_cast<float>(*v); }
    void onStart() override {
        startValue = Value;
        hasStartValue = true;
    }
    // An object never started keeps its Value: the start value is Value.
    void reset() override {
        if (hasStartValue)
            Value = startValue;
    }
    // SignalK (K = index + 1) with the value; none in the base.
    virtual void emitSignal(Qd::s32, const void*) {}
    virtual float getLimit(Qd::s32) const { return GLUnsetFloat; }
    void route(const void* value);
};

template <class V>
class GLSwitchOf : public SwitchBase {
public:
    static constexpr Qd::s32 Members = 32;
    float limits[Members];

    void input(const V* value) { route(value); }
    void emitSignal(Qd::s32 index, const void* value) override {
        glRouteEmit<V>(this, index, static_cast<const V*>(value));
    }
    float getLimit(Qd::s32 index) const override {
        return index >= 0 && index < Members ? limits[index] : GLUnsetFloat;
    }
    static void buildMembers(GLTypeBuilder& b);
};

#define KV_SWITCH(Class, Base)                                                                     \
    class Class : public Base {                                                                    \
    public:                                                                                        \
        static const GLTypeDescriptor* getType();                                                  \
        static void build(GLTypeBuilder& b);                                                       \
    }
KV_SWITCH(SwitchVOID, GLSwitchOf<GLVoid>);
KV_SWITCH(SwitchInt, GLSwitchOf<Qd::s64>);
KV_SWITCH(SwitchFloat, GLSwitchOf<float>);
KV_SWITCH(SwitchString, GLSwitchOf<GLUcs2>);
KV_SWITCH(SwitchINT, SwitchInt);
KV_SWITCH(SwitchFLOAT, SwitchFloat);
KV_SWITCH(SwitchSTRING, SwitchString);
#undef KV_SWITCH
