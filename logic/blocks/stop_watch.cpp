/*
 * Measures engine time from a start mark, with a positive Paused value standing in for the running
 * time.
 */
#include "logic/blocks/stop_watch.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

Qd::s32 Stopper::sigTime = -1;

void Stopper::start() { startTime = engine->time; }

float Stopper::elapsed() const {
    // A held time wins over the running one; a startTime of zero means not started.
    if (Paused > 0.0f)
        return Paused;
    if (startTime > 0.0f)
        return engine->time - startTime;
    return 0.0f;
}

void Stopper::getTime() { glSignalFloat(this, sigTime, elapsed()); }

void Stopper::resume() {
    // Moves the start back by the time already counted, so it must precede clearing Paused: at
    // engine time 25 with Paused 4, startTime becomes 21 and elapsed() still gives 4.
    startTime = engine->time - elapsed();
    Paused = 0.0f;
}

const GLTypeDescriptor* Stopper::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLFloatPVP pausedP;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("Stopper").factory(&glFactory<Stopper>).abstract(false).versions(0, GLAllVersions);
        pausedP.setDefault(0.0f);
        b.property("Paused", &pausedP, &glSetField<&Stopper::Paused>, &glGetField<&Stopper::Paused>,
                   GLFlagsInternalSaved);
        b.function("start", "void", &glCall<&Stopper::start>);
        b.function("getTime", "void", &glCall<&Stopper::getTime>);
        sigTime = b.signal("time", "float");
        b.publish();
    }
    return &record;
}
