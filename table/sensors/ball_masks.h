// Ball sets turned into single balls: "Bits2Balls" lists the balls of a
// set one by one; "BallSelector" picks the ball of a set lying highest (by
// y, or by z).
#pragma once
#include "logic/core/engine.h"

class Bits2Balls : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    void bits(const Qd::s64* v);
    static Qd::s32 sigBalls, sigFirst, sigCount, sigEmpty;
};

class BallSelector : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    GLEngine* table = nullptr;
    // A set bit with no ball behind it is passed over, once logged.
    Qd::u8 missingLogged = 0;

    void onStart() override { table = engine; }
    void getTopBallfromBits(const Qd::s64* v) { pickTop(*v, 1); }
    void getTopBallfromBitsBy_Z(const Qd::s64* v) { pickTop(*v, 2); }
    static Qd::s32 sigTopBall, sigNoBall;

private:
    void pickTop(Qd::s64 v, int axis);
};
