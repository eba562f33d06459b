// State arrays: up to 32 fixed items indexed by the integer state of a state
// holder; "get" emits the item of the holder's current state.
#pragma once
#include "logic/blocks/routing_build.h"
#include "logic/blocks/state_holder.h"

class StateArrayBase : public GLTarget {
public:
    static constexpr Qd::s32 Capacity = 32;
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);

    StateHolder* stateHolder = nullptr;

    virtual void get() {}

    enum : Qd::s32 { SigNoItem, SigOutOfRange, SigItem };
};

template <class T>
class GLStateArrayOf : public StateArrayBase {
public:
    T items[Capacity];

    GLStateArrayOf();
    void get() override;
    static void buildMembers(GLTypeBuilder& b);
};

class StateArrayINT : public GLStateArrayOf<Qd::s64> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class StateArrayFLOAT : public GLStateArrayOf<float> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class StateArraySTRING : public GLStateArrayOf<GLUcs2> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
