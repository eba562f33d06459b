// Ranged numbers: number variables clamped into [Min, Max]; an assignment
// that had to be clamped is reported by "overflow" or "underflow".
#pragma once
#include "logic/blocks/number_variable.h"

class IntRangedNumber : public IntNumber {
public:
    static const GLTypeDescriptor* getType();

    // Both bounds are inclusive. With the defaults, any assignment through setValue ends at 0.
    Qd::s64 Min = 0;
    Qd::s64 Max = 0;
    // Copies of the bounds taken by onStart and put back by reset, so reset before start would
    // restore zeros.
    Qd::s64 startMin = 0;
    Qd::s64 startMax = 0;

    // Being virtual in the base, this also receives the inherited "set".
    void setValue(const Qd::s64& v) override;
    void onStart() override;
    void reset() override;

    // May move the other bound as well, to keep Min at or below Max.
    void setMinValue(const Qd::s64* v);
    void setMaxValue(const Qd::s64* v);
    void setMin();
    void setMax();
    void setRandom();
    void setDifferentRandom();

    static Qd::s32 sigOverflow, sigUnderflow;

private:
    Qd::s64 draw();
};

class FloatRangedNumber : public FloatNumber {
public:
    static const GLTypeDescriptor* getType();

    float Min = 0.0f;
    float Max = 0.0f;
    float startMin = 0.0f;
    float startMax = 0.0f;

    void setValue(const float& v) override;
    void onStart() override;
    void reset() override;

    void setMinValue(const float* v);
    void setMaxValue(const float* v);
    void setMin();
    void setMax();
    void setRandom();
    void setDifferentRandom();

    static Qd::s32 sigOverflow, sigUnderflow;

private:
    // Returns double so that rounding to float happens once, at the assignment.
    double draw();
};
