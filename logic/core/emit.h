// Signal emission: a direct, synchronous call of the connected function with
// a pointer to the value. Connections without a receiver do nothing.
#pragma once
#include "logic/core/engine.h"
#include "logic/core/value_types.h"

#include <bit>
#include <cstddef>
#include <cstring>

// The rare paths: a value widened into a zeroed slot or converted to the
// receiver's scalar kind, and the guards (nesting depth, cascade budget).
void glEmitSlow(const GLConnection& connection, const void* value);

// Whether the value goes to the receiver as it is: no widening, no
// conversion. The two bytes are tested as one.
inline bool glPlainHandoff(const GLConnection& connection) {
    static_assert(offsetof(GLConnection, convert) == offsetof(GLConnection, widenFrom) + 1);
    struct Plain {
        Qd::s8 widenFrom = -1;
        Qd::u8 convert = 0;
    };
    Qd::u16 pair;
    std::memcpy(&pair, &connection.widenFrom, sizeof pair);
    return pair == std::bit_cast<Qd::u16>(Plain{});
}

// Every call of a cascade spends one unit of its budget; the budget refills
// when the outermost emission returns, so a branching cycle ends after a
// bounded number of calls instead of running 2^depth of them. Outside a
// cascade the budget is always full, so the outermost emission neither reads
// nor spends it: its own unit is the last one, which no nested call takes.
inline void glEmit(const GLConnection& connection, const void* value) {
    GLTarget* receiver = connection.receiver;
    if (!receiver)
        return;
    GLEngine* engine = receiver->engine;
    const int depth = engine->emitDepth;
    if (!glPlainHandoff(connection)) [[unlikely]] {
        glEmitSlow(connection, value);
        return;
    }
    // Both paths store constants or the depth read here (nested emissions
    // leave it as they found it), so consecutive emissions carry no value
    // through memory. The outermost path is laid out straight: taking a
    // branch around it cost more than its guards.
    if (depth == 0) [[likely]] {
        engine->emitDepth = 1;
        connection.call.function(receiver, connection.call.index, value);
        engine->emitDepth = 0;
        engine->emitBudget = GLEngine::MaxCascadeEmissions;
        return;
    }
    if (depth >= GLEngine::MaxEmitDepth || engine->emitBudget <= 1) [[unlikely]] {
        glEmitSlow(connection, value);
        return;
    }
    engine->emitBudget = engine->emitBudget - 1;
    engine->emitDepth = depth + 1;
    connection.call.function(receiver, connection.call.index, value);
    engine->emitDepth = depth;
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
// because every emission starts with it. A negative n fails the one
// unsigned test, and an unconnected entry (NotConnected) the bound, since
// the engine keeps fewer connections than that.
inline const GLConnection& glConnectionOf(const GLTarget* emitter, Qd::s32 signal) {
    static_assert(GLEngine::MaxConnections <= GLTarget::NotConnected);
    if (static_cast<Qd::u32>(signal) >= emitter->signalCount)
        return GLTarget::emptyConnection();
    const Qd::u32 entry = emitter->connectionTable[signal];
    const GLArray<GLConnection>& connections = emitter->engine->connections;
    if (entry >= static_cast<Qd::u32>(connections.count()))
        return GLTarget::emptyConnection();
    return connections[static_cast<Qd::s32>(entry)];
}

// Emission by an object of its signal n.
inline void glEmitSignal(const GLTarget* emitter, Qd::s32 signal, const void* value) {
    glEmit(glConnectionOf(emitter, signal), value);
}
