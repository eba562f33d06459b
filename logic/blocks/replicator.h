// Replicators pass one call of "input" on to each connected output Signal1 ..
// Signal32 in number order; StartSignal carries the game start ("Start").
#pragma once
#include "logic/blocks/routing_build.h"

template <class V>
class GLReplicator : public GLTarget {
public:
    static constexpr Qd::s32 SignalCount = 32;
    void input(const V* value);
    static void buildMembers(GLTypeBuilder& b);
};

#define KV_REPLICATOR(Class, V)                                                                    \
    class Class : public GLReplicator<V> {                                                         \
    public:                                                                                        \
        static const GLTypeDescriptor* getType();                                                  \
        static void build(GLTypeBuilder& b);                                                       \
    }
KV_REPLICATOR(ReplicatorVOID, GLVoid);
KV_REPLICATOR(ReplicatorBOOL, bool);
KV_REPLICATOR(ReplicatorINT, Qd::s64);
KV_REPLICATOR(ReplicatorFLOAT, float);
KV_REPLICATOR(ReplicatorSTRING, GLUcs2);
#undef KV_REPLICATOR

class StartSignal : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    static constexpr Qd::s32 SigStart = 0;
};

class GLEngine;
// The game start's emission: "Start" of every StartSignal of the engine, in
// object order.
void glEmitGameStart(GLEngine& engine);
