/*
 * Routes a number to one of up to 32 void signals by comparing it with a table of limits, or to
 * Else if none fits. The input handlers all ask routeOf for a signal index, with a band test for
 * switches and an equality test for diverters, and then emit on it. The build functions register
 * the limits and signals in the order these indices assume.
 */
#include "logic/blocks/const_switch.h"

#include "logic/providers/scalar_providers.h"

namespace {
// Unset limits take no part: the lowest 64-bit value, and for floats
// everything not above -FLT_MAX (minus infinity and NaN included).
bool isSet(Qd::s64 limit) { return limit != GLUnsetInt64; }
bool isSet(float limit) { return limit > GLUnsetFloat; }

// Limits of the switches are in snapshots of formats 0 to 8, those of the
// diverters in every format.
constexpr Qd::u32 SwitchLimitsLastVersion = 8;

// Registers the limits array as numbered properties whose default is the unset value, so that
// entries left at it take no part. lastVersion ends the range of snapshot formats that hold them.
template <class C, class L>
void buildLimits(GLTypeBuilder& b, Qd::u32 lastVersion) {
    if constexpr (std::is_same_v<L, float>) {
        static GLFloatPVP limitP;
        limitP.setDefault(GLUnsetFloat);
        glRunProperties(b, "limit_", 1, C::Members, &limitP, &glSetElement<&C::limits>, &glGetElement<&C::limits>,
                        GLFlagsSaved, 0, lastVersion);
    } else {
        // One provider per type: each builder makes its own.
        static GLInt64PVP limitP;
        limitP.setDefault(GLUnsetInt64);
        glRunProperties(b, "limit_", 1, C::Members, &limitP, &glSetElement<&C::limits>, &glGetElement<&C::limits>,
                        GLFlagsSaved, 0, lastVersion);
    }
}

template <class C>
void buildRest(GLTypeBuilder& b, const char* inputType, const char* elseType) {
    b.function("input", inputType, &glCall<&C::input>);
    // Else goes first to get index 0, which is SigElse; Signal1 then has index 1, matching the n +
    // 1 that routeOf returns for limits[0].
    b.signal("Else", elseType);
    glRunSignals(b, "Signal", 1, C::Members, "void");
}
} // namespace

template <class L>
Qd::s32 GLConstRouter<L>::routeOf(L v, bool exact) const {
    // Going down from the last entry makes the highest number win. With limits 10, 20 and 15, an
    // input of 25 meets 15 first and returns 3 although it also reaches 20, so bands need
    // ascending limits. instanceSize must not exceed Members, the length of limits; with 0 the
    // result is Else.
    for (Qd::s32 n = static_cast<Qd::s32>(instanceSize) - 1; n >= 0; --n) {
        L limit = limits[n];
        // Without this skip an unset integer limit would catch every input of a switch, being the
        // lowest 64-bit value.
        if (!isSet(limit))
            continue;
        if (exact ? v == limit : v >= limit)
            return n + 1;
    }
    return SigElse;
}

void ConstSwitchINT::input(const Qd::s64* v) {
    Qd::s32 s = routeOf(*v, false);
    if (s == SigElse)
        glSignalInt(this, SigElse, *v);
    else
        glSignalVoid(this, s);
}
void ConstSwitchFLOAT::input(const float* v) {
    Qd::s32 s = routeOf(*v, false);
    if (s == SigElse)
        glSignalFloat(this, SigElse, *v);
    else
        glSignalVoid(this, s);
}
// Else carries no value here, so one void emit serves every route.
void ConstDiverterVOID::input(const Qd::s64* v) { glSignalVoid(this, routeOf(*v, true)); }
void ConstDiverterINT::input(const Qd::s64* v) {
    Qd::s32 s = routeOf(*v, true);
    if (s == SigElse)
        glSignalInt(this, SigElse, *v);
    else
        glSignalVoid(this, s);
}

void ConstSwitchINT::build(GLTypeBuilder& b) {
    b.name("ConstSwitchINT").factory(&glBoundedFactory<ConstSwitchINT, Members>);
    b.abstract(false).versions(0, GLAllVersions);
    buildLimits<ConstSwitchINT, Qd::s64>(b, SwitchLimitsLastVersion);
    buildRest<ConstSwitchINT>(b, "Qd::s64", "Qd::s64");
}
KV_ROUTING_GET_TYPE(ConstSwitchINT, GLTypeDescriptor::getBlank())

void ConstSwitchFLOAT::build(GLTypeBuilder& b) {
    // The type itself exists in snapshots from format 7 on.
    b.name("ConstSwitchFLOAT").factory(&glBoundedFactory<ConstSwitchFLOAT, Members>);
    b.abstract(false).versions(7, GLAllVersions);
    buildLimits<ConstSwitchFLOAT, float>(b, SwitchLimitsLastVersion);
    buildRest<ConstSwitchFLOAT>(b, "float", "float");
}
KV_ROUTING_GET_TYPE(ConstSwitchFLOAT, GLTypeDescriptor::getBlank())

void ConstDiverterVOID::build(GLTypeBuilder& b) {
    b.name("ConstDiverterVOID").factory(&glBoundedFactory<ConstDiverterVOID, Members>);
    b.abstract(false).versions(0, GLAllVersions);
    buildLimits<ConstDiverterVOID, Qd::s64>(b, GLAllVersions);
    buildRest<ConstDiverterVOID>(b, "Qd::s64", "void");
}
KV_ROUTING_GET_TYPE(ConstDiverterVOID, GLTypeDescriptor::getBlank())

void ConstDiverterINT::build(GLTypeBuilder& b) {
    b.name("ConstDiverterINT").factory(&glBoundedFactory<ConstDiverterINT, Members>);
    b.abstract(false).versions(0, GLAllVersions);
    buildLimits<ConstDiverterINT, Qd::s64>(b, GLAllVersions);
    buildRest<ConstDiverterINT>(b, "Qd::s64", "Qd::s64");
}
KV_ROUTING_GET_TYPE(ConstDiverterINT, GLTypeDescriptor::getBlank())
