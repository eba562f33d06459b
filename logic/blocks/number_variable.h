// Number variables: IntNumber holds a Qd::s64, FloatNumber a float. Every
// change goes through the virtual setValue, which reports "old", "setted"
// and "changed"; "test" compares the number with a value sent to it.
#pragma once
#include "logic/blocks/state_holder.h"

#include <limits>

class IntNumber : public NumberBaseINT {
public:
    static const GLTypeDescriptor* getType();

    Qd::s64 Number = 0;
    bool skipHotseat = false;
    // Taken by the activation hook; the property default until then.
    Qd::s64 startValue = std::numeric_limits<Qd::s64>::min();

    virtual void setValue(const Qd::s64& v);
    // The assignment with its signals, without any range rule.
    void assignValue(Qd::s64 v);

    void onActivate() override { startValue = Number; }
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override { Number = startValue; }
    Qd::s32 getStateInt() const override { return static_cast<Qd::s32>(static_cast<Qd::u32>(Number)); }
    double getStateFloat() const override { return static_cast<double>(Number); }

    void set(const Qd::s64* n) { setValue(*n); }
    void test(const Qd::s64* n);
    void add(const Qd::s64* n);
    void sub(const Qd::s64* n);
    void mul(const Qd::s64* n);
    void pow(const Qd::s64* n);
    void div(const Qd::s64* n);
    void mod(const Qd::s64* n);
    void inc1();
    void dec1();
    void get();

    static Qd::s32 sigEquals, sigNotEquals, sigSetted, sigOld, sigChanged, sigNumber, sigNumberAboveN,
        sigNAboveNumber, sigMax, sigMin;
};

class FloatNumber : public NumberBaseFLOAT {
public:
    static const GLTypeDescriptor* getType();

    float Number = 0.0f;
    bool skipHotseat = false;
    float startValue = -std::numeric_limits<float>::max();

    virtual void setValue(const float& v);
    void assignValue(float v);

    void onActivate() override { startValue = Number; }
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override { Number = startValue; }
    Qd::s32 getStateInt() const override;
    double getStateFloat() const override { return Number; }

    void set(const float* n) { setValue(*n); }
    void test(const float* n);
    void add(const float* n);
    void sub(const float* n);
    void mul(const float* n);
    void pow(const float* n);
    void div(const float* n);
    void mod(const float* n);
    void inc1();
    void dec1();
    void get();

    static Qd::s32 sigEquals, sigNotEquals, sigSetted, sigOld, sigChanged, sigNumber, sigNumberAboveN,
        sigNAboveNumber, sigMax, sigMin;
};

GL_OBJECT_PVP(GLObjectPVPIntNumber, IntNumber, "IntNumber");
GL_OBJECT_PVP(GLObjectPVPFloatNumber, FloatNumber, "FloatNumber");
