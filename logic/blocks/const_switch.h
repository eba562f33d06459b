// Constant switches sort a number into bands by their limits (the highest-
// numbered limit it reaches wins); constant diverters match a limit exactly.
// An input that meets no limit goes to "Else".
#pragma once
#include "logic/blocks/routing_build.h"

template <class L>
class GLConstRouter : public GLTarget {
public:
    static constexpr Qd::s32 Members = 32;
    L limits[Members];
    static constexpr Qd::s32 SigElse = 0;

protected:
    // Signal index of the route of v (0: "Else"). Switches test v >= limit,
    // diverters v == limit.
    Qd::s32 routeOf(L v, bool exact) const;
};

class ConstSwitchINT : public GLConstRouter<Qd::s64> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    void input(const Qd::s64* v);
};
class ConstSwitchFLOAT : public GLConstRouter<float> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    void input(const float* v);
};
class ConstDiverterVOID : public GLConstRouter<Qd::s64> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    void input(const Qd::s64* v);
};
class ConstDiverterINT : public GLConstRouter<Qd::s64> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    void input(const Qd::s64* v);
};
