/*
 * Turns a ball set, held as a bit mask, into signals about single balls. One type reports the
 * members of the set, the first of them and their count; the other looks up the balls' positions
 * and reports the one lying highest. Both pass only the low 32 bits of the number to the walk over
 * the set. The signal ids are shared by all instances and stay -1 until the type record has been
 * built.
 */
#include "table/sensors/ball_masks.h"

#include "logic/blocks/block_support.h"
#include "physics/ball.h"
#include "table/sensors/sensor.h"
#include "table/sensors/sensor_side.h"

Qd::s32 Bits2Balls::sigBalls = -1, Bits2Balls::sigFirst = -1, Bits2Balls::sigCount = -1, Bits2Balls::sigEmpty = -1;
Qd::s32 BallSelector::sigTopBall = -1, BallSelector::sigNoBall = -1;

// A set of two balls sends balls, first, balls, then count with 2. An empty set sends count with 0
// before empty.
void Bits2Balls::bits(const Qd::s64* v) {
    Qd::s64 n = 0;
    glForEachBall(static_cast<Qd::u32>(*v), [&](Qd::s32 i) {
        ++n;
        glSignalInt(this, sigBalls, i);
        if (n == 1)
            glSignalInt(this, sigFirst, i);
    });
    glSignalInt(this, sigCount, n);
    if (n == 0)
        glSignalVoid(this, sigEmpty);
}

void BallSelector::pickTop(Qd::s64 v, int axis) {
    if (v == 0) {
        glSignalVoid(this, sigNoBall);
        return;
    }
    // Until onStart has filled table, the engine stands in for it.
    GLSensorSide* side = glSensorSide(table ? table : engine);
    float best = GLUnsetFloat;
    Qd::s64 chosen = -1;
    glForEachBall(static_cast<Qd::u32>(v), [&](Qd::s32 i) {
        const Physics::Ball* ball = side && i < side->ballCount() ? side->physicsBall(i) : nullptr;
        if (!ball) {
            glLogRangeOnce(missingLogged, this, "ball", i, side ? side->ballCount() : 0);
            return;
        }
        float c = axis == 2 ? ball->position.z : ball->position.y;
        // The comparison is strict, so of two balls at equal height the one met first stays
        // chosen.
        if (c > best) {
            best = c;
            chosen = i;
        }
    });
    // When no bit of the set has a ball behind it, this sends -1; noBall is kept for a mask of 0.
    glSignalInt(this, sigTopBall, chosen);
}

const GLTypeDescriptor* Bits2Balls::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Bits2Balls").factory(&glFactory<Bits2Balls>).abstract(false).versions(0, GLAllVersions);
        b.function("bits", "Qd::s64", &glCall<&Bits2Balls::bits>);
        sigBalls = b.signal("balls", "Qd::s64");
        sigFirst = b.signal("first", "Qd::s64");
        sigCount = b.signal("count", "Qd::s64");
        sigEmpty = b.signal("empty", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* BallSelector::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("BallSelector").factory(&glFactory<BallSelector>).abstract(false).versions(0, GLAllVersions);
        b.function("getTopBallfromBits", "Qd::s64", &glCall<&BallSelector::getTopBallfromBits>);
        // Shares the plain function's handler, since y is its axis.
        b.function("getTopBallfromBitsBy_Y", "Qd::s64", &glCall<&BallSelector::getTopBallfromBits>);
        b.function("getTopBallfromBitsBy_Z", "Qd::s64", &glCall<&BallSelector::getTopBallfromBitsBy_Z>);
        sigTopBall = b.signal("topBall", "Qd::s64");
        sigNoBall = b.signal("noBall", "void");
        b.publish();
    }
    return &record;
}
