// State switches: each input leaves through SignalK of the highest-numbered
// set limit not above the state of a state holder, else through "Else".
// Only -FLT_MAX itself counts as unset.
#pragma once
#include "logic/blocks/state_router.h"

struct StateSwitchRule {
    static constexpr Qd::s32 Members = 16;
    // Ordered: a NaN state or limit never passes.
    static bool passes(float limit, double state) { return limit != GLUnsetFloat && state >= static_cast<double>(limit); }
};

class StateSwitchBase : public GLStateRouter<StateSwitchRule> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};

template <class V>
using GLStateSwitchOf = GLStateRouterOf<StateSwitchBase, V>;

KV_STATE_ROUTER(StateSwitchVOID, GLStateSwitchOf<GLVoid>);
KV_STATE_ROUTER(StateSwitchINT, GLStateSwitchOf<Qd::s64>);
KV_STATE_ROUTER(StateSwitchFLOAT, GLStateSwitchOf<float>);
KV_STATE_ROUTER(StateSwitchSTRING, GLStateSwitchOf<GLUcs2>);
KV_STATE_ROUTER(StateSwitchInt, StateSwitchINT);
