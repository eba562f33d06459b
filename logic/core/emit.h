// Signal emission: a direct, synchronous call of the connected function with
// a pointer to the value. Connections without a receiver do nothing.
#pragma once
#include "logic/core/engine.h"
#include "logic/core/value_types.h"

#include <bit>
#include <cstddef>
#include <cstring>

// The rare paths: no receiver, a value widened into a zeroed slot or
// converted to the receiver's scalar kind, and the guards (nesting depth,
// cascade budget) when they drop the emission.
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

// Whether the connection is as connect() made it for a plain handoff (so it
// has a receiver, in the emitter's engine). The four bytes from widenFrom
// are tested as one word: a connection whose handoff was changed since, an
// emptied one and one made by hand all take the slow path, which reads each
// field.
inline bool glDirectConnection(const GLConnection& connection) {
    static_assert(offsetof(GLConnection, direct) == offsetof(GLConnection, widenFrom) + 2);
    static_assert(offsetof(GLConnection, reserved) == offsetof(GLConnection, widenFrom) + 3);
    struct Direct {
        Qd::s8 widenFrom = -1;
        Qd::u8 convert = 0;
        Qd::u8 direct = 1;
        Qd::u8 reserved = 0;
    };
    Qd::u32 word;
    std::memcpy(&word, &connection.widenFrom, sizeof word);
    return word == std::bit_cast<Qd::u32>(Direct{});
}

// The call of a direct connection inside the guards of the receiver's engine.
// Every call of a cascade spends one unit of its budget; the budget refills
// when the outermost emission returns, so a branching cycle ends after a
// bounded number of calls instead of running 2^depth of them. The outermost
// emission only marks the state and clears it: the clearing store drops the
// depth and the calls its cascade made at once.
inline void glEmitDirect(GLEngine* engine, const GLConnection& connection, const void* value) {
    const Qd::u64 state = engine->emitState;
    if (state == 0) [[likely]] {
        engine->emitState = 1;
        connection.call.function(connection.receiver, connection.call.index, value);
        engine->emitState = 0;
        return;
    }
    // The outermost emission's unit is the budget's last: a nested call may
    // spend one while fewer than MaxCascadeEmissions - 1 are spent.
    if ((state & GLEngine::EmitDepthMask) >= static_cast<Qd::u64>(GLEngine::MaxEmitDepth) ||
        (state >> 32) >= static_cast<Qd::u64>(GLEngine::MaxCascadeEmissions - 1)) [[unlikely]] {
        glEmitSlow(connection, value);
        return;
    }
    engine->emitState = state + GLEngine::EmitCascadeUnit + 1;
    connection.call.function(connection.receiver, connection.call.index, value);
    // Nested emissions leave the depth as they found it and add the calls
    // they made; only the depth goes back.
    engine->emitState -= 1;
}

inline void glEmit(const GLConnection& connection, const void* value) {
    if (!glDirectConnection(connection)) [[unlikely]] {
        glEmitSlow(connection, value);
        return;
    }
    glEmitDirect(connection.receiver->engine, connection, value);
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

// Emission of a signal of an object with a connection that widens or
// converts: each step tested (the bound, the entry, the handoff).
void glEmitSignalChecked(const GLTarget* emitter, Qd::s32 signal, const void* value);

// Emission by an object of its signal n. Below plainSignalCount, every
// connection of the object came from connect() with a plain handoff in the
// emitter's engine (or was emptied since, and then calls noReceiver), so the
// entry is called without testing it again. A table entry is NotConnected or
// an index connect() checked against the engine's connections, which never
// shrink while its objects live: only the mark is tested.
inline void glEmitSignal(const GLTarget* emitter, Qd::s32 signal, const void* value) {
    static_assert(GLEngine::MaxConnections <= GLTarget::NotConnected);
    if (static_cast<Qd::u32>(signal) >= emitter->plainSignalCount) [[unlikely]] {
        glEmitSignalChecked(emitter, signal, value);
        return;
    }
    const Qd::u32 entry = emitter->connectionTable[static_cast<Qd::u32>(signal)];
    if (entry == GLTarget::NotConnected)
        return;
    GLEngine* engine = emitter->engine;
    glEmitDirect(engine, engine->connections.data()[entry], value);
}
