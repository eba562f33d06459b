// Collector: Select_NN emits "Output" with NN. DiverterX: "select" n emits
// Value_n when 0 <= n < size, else "Else".
#pragma once
#include "logic/blocks/routing_build.h"

class Collector : public GLTarget {
public:
    static constexpr Qd::s32 Members = 128;
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    void select(Qd::u16 number);
    static constexpr Qd::s32 SigOutput = 0;
};

class DiverterX : public GLTarget {
public:
    static constexpr Qd::s32 Members = 256;
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
    void select(const Qd::s64* n);
    static constexpr Qd::s32 SigElse = Members;
};
