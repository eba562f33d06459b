// State holders: logic objects whose small state other blocks read as a
// number. StateGetter reads one on request; NumberBase and its two typed
// children are the member-less bases of the number variables.
#pragma once
#include "logic/core/target.h"
#include "logic/providers/object_provider.h"

class StateHolder : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    virtual Qd::s32 getStateInt() const { return 0; }
    // At least double precision: an integer state is not rounded to float.
    virtual double getStateFloat() const { return 0.0; }
};

GL_OBJECT_PVP(GLObjectPVPStateHolder, StateHolder, "StateHolder");

class StateGetter : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    StateHolder* stateHolder = nullptr;
    void getState();
    static Qd::s32 sigState;
};

class NumberBase : public StateHolder {
public:
    static const GLTypeDescriptor* getType();
};
class NumberBaseINT : public NumberBase {
public:
    static const GLTypeDescriptor* getType();
};
class NumberBaseFLOAT : public NumberBase {
public:
    static const GLTypeDescriptor* getType();
};
