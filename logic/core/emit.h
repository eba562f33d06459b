// Signal emission: a direct, synchronous call of the connected function with
// a pointer to the value. Connections without a receiver do nothing.
#pragma once
#include "logic/core/engine.h"
#include "logic/core/value_types.h"

#include <cstring>

// The rare paths: a value widened into a zeroed slot or converted to the
// receiver's scalar kind, and the guards (nesting depth, cascade budget).
void glEmitSlow(const GLConnection& connection, const void* value);

// Every call spends one unit of the cascade's budget; the budget refills when
// the outermost emission returns, so a branching cycle ends after a bounded
// number of calls instead of running 2^depth of them.
inline void glEmit(const GLConnection& connection, const void* value) {
    GLTarget* receiver = connection.receiver;
    if (!receiver)
        return;
    GLEngine* engine = receiver->engine;
    if (connection.widenFrom >= 0 || connection.convert != 0 || engine->emitDepth >= GLEngine::MaxEmitDepth ||
        engine->emitBudget <= 0) {
        glEmitSlow(connection, value);
        return;
    }
    // Nested emissions leave the depth as they found it, so the depth to
    // restore is the one read here. The outermost emission stores constants:
    // the next emission's guards then wait on no value this one computed.
    const int depth = engine->emitDepth;
    engine->emitBudget = engine->emitBudget - 1;
    if (depth == 0) {
        engine->emitDepth = 1;
        connection.call.function(receiver, connection.call.index, value);
        engine->emitDepth = 0;
        engine->emitBudget = GLEngine::MaxCascadeEmissions;
    } else {
        engine->emitDepth = depth + 1;
        connection.call.function(receiver, connection.call.index, value);
        engine->emitDepth = depth;
    }
}

inline void glEmitVoid(const GLConnection& c) {
    static const Qd::u64 zero = 0;
    glEmit(c, &zero);
}
inline void glEmitGLVoid(const GLConnection& c, const GLVoid* v) { glEmit(c, v); }
inline void glEmitBool(const GLConnection& c, const bool* v) { glEmit(c, v); }
inline void glEmitInt(const GLConnection& c, const Qd::s64* v) { glEmit(c, v); }
inline void glEmitInt32(const GLConnection& c, const Qd::s32* v) { glEmit(c, v); }
inline void glEmitFloat(const GLConnection& c, const float* v) { glEmit(c, v); }
inline void glEmitString(const GLConnection& c, const GLUcs2* v) { glEmit(c, v); }
inline void glEmitContact(const GLConnection& c, const Physics::Contact* v) { glEmit(c, v); }

// The connection of an object's signal n, or the empty connection; inline,
// because every emission starts with it.
inline const GLConnection& glConnectionOf(const GLTarget* emitter, Qd::s32 signal) {
    if (signal < 0 || static_cast<Qd::u32>(signal) >= emitter->signalCount)
        return GLTarget::emptyConnection();
    const Qd::u16 entry = emitter->connectionTable[signal];
    const GLArray<GLConnection>& connections = emitter->engine->connections;
    if (entry == GLTarget::NotConnected || entry >= connections.count())
        return GLTarget::emptyConnection();
    return connections[entry];
}

// Emission by an object of its signal n.
inline void glEmitSignal(const GLTarget* emitter, Qd::s32 signal, const void* value) {
    glEmit(glConnectionOf(emitter, signal), value);
}
