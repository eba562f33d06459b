// State diverters: each input leaves through SignalK of the highest-numbered
// limit that equals the state of a state holder exactly, else through
// "Else". Negative limits never match.
#pragma once
#include "logic/blocks/state_router.h"

struct StateDiverterRule {
    static constexpr Qd::s32 Members = 32;
    static bool passes(float limit, double state) {
        const double l = limit;
        return l >= 0.0 && l == state;
    }
};

class StateDiverterBase : public GLStateRouter<StateDiverterRule> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};

template <class V>
using GLStateDiverterOf = GLStateRouterOf<StateDiverterBase, V>;

KV_STATE_ROUTER(StateDiverterVOID, GLStateDiverterOf<GLVoid>);
KV_STATE_ROUTER(StateDiverterINT, GLStateDiverterOf<Qd::s64>);
KV_STATE_ROUTER(StateDiverterFLOAT, GLStateDiverterOf<float>);
KV_STATE_ROUTER(StateDiverterSTRING, GLStateDiverterOf<GLUcs2>);
KV_STATE_ROUTER(StateDiverterInt, StateDiverterINT);
