// Maths blocks: each call computes one result from the incoming value x and a
// second operand C and emits it on "output" (or "divisionByZero", or for the
// logarithm "unknownOperation"). The Base and Const families take C from
// their "const"; the Math family from the current "Number" of a referenced
// number block (a Math block without a number ignores its calls).
#pragma once
#include "logic/blocks/number_variable.h"

enum GLMathOp : int {
    GLMathAdd,
    GLMathSub,
    GLMathInvSub,
    GLMathMul,
    GLMathDiv,
    GLMathInvDiv,
    GLMathPow,
    GLMathInvPow,
    GLMathMod,
    GLMathInvMod,
    GLMathAbs,
    GLMathLogConst,
};

// The result of op on 64-bit integers: false when the divisor is 0.
bool glMathInt(int op, Qd::s64 x, Qd::s64 c, Qd::s64& out);
// The result of op on floats: 0 computed, 1 division by zero, 2 unknown
// operation (a logarithm outside its domain).
int glMathFloat(int op, float x, float c, float& out);

class GLMathIntBlock : public GLTarget {
public:
    // The second operand; false when there is none.
    virtual bool operand(Qd::s64& c) const = 0;
    void apply(int op, Qd::s64 x);
    template <int Op>
    void fn(const Qd::s64* x) {
        apply(Op, *x);
    }
    static Qd::s32 sigOutput, sigDivisionByZero;
};

class GLMathFloatBlock : public GLTarget {
public:
    virtual bool operand(float& c) const = 0;
    virtual Qd::s32 unknownOperationSignal() const { return -1; }
    void apply(int op, float x);
    template <int Op>
    void fn(const float* x) {
        apply(Op, *x);
    }
    static Qd::s32 sigOutput, sigDivisionByZero;
};

class BaseMathINT : public GLMathIntBlock {
public:
    static const GLTypeDescriptor* getType();
    Qd::s64 constant = 0;
    bool operand(Qd::s64& c) const override {
        c = constant;
        return true;
    }
};
class ConstMathINT : public BaseMathINT {
public:
    static const GLTypeDescriptor* getType();
};

class BaseMathFLOAT : public GLMathFloatBlock {
public:
    static const GLTypeDescriptor* getType();
    float constant = 0.0f;
    bool operand(float& c) const override {
        c = constant;
        return true;
    }
    Qd::s32 unknownOperationSignal() const override { return sigUnknownOperation; }
    static Qd::s32 sigUnknownOperation;
};
class ConstMathFLOAT : public BaseMathFLOAT {
public:
    static const GLTypeDescriptor* getType();
};

class MathINT : public GLMathIntBlock {
public:
    static const GLTypeDescriptor* getType();
    IntNumber* number = nullptr;
    bool operand(Qd::s64& c) const override {
        if (!number)
            return false;
        c = number->Number;
        return true;
    }
};

class MathFLOAT : public GLMathFloatBlock {
public:
    static const GLTypeDescriptor* getType();
    FloatNumber* number = nullptr;
    bool operand(float& c) const override {
        if (!number)
            return false;
        c = number->Number;
        return true;
    }
};
