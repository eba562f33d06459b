// Variable interfaces: set, change, test and read a number object named by
// "Number" through its value setter, answering on their own signals. An
// interface without a number ignores every call.
#pragma once
#include "logic/blocks/number_variable.h"
#include "logic/blocks/routing_build.h"

template <class NumberClass, class V>
class GLVariableInterface : public GLTarget {
public:
    NumberClass* Number = nullptr;

    void set(const V* x) { store(*x); }
    void test(const V* x);
    void add(const V* x);
    void sub(const V* x);
    void mul(const V* x);
    void div(const V* x);
    void inc1();
    void dec1();
    void get();

    enum : Qd::s32 { SigChanged, SigSetted, SigEquals, SigNumberAboveN, SigNAboveNumber, SigNumber };
    template <class Provider>
    static void buildMembers(GLTypeBuilder& b);

private:
    void store(V value);
};

class VariableInterfaceInt : public GLVariableInterface<IntNumber, Qd::s64> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class VariableInterfaceFloat : public GLVariableInterface<FloatNumber, float> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class VariableInterface : public VariableInterfaceInt {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
