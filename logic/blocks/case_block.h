// Cases: "case" or caseK picks the current output; every "input" goes to
// SignalK of the current selection until the next pick. The selection is
// saved, returns to the first output on reset and can stay out of the
// per-player state of hot-seat play.
#pragma once
#include "logic/blocks/routing_build.h"

class CaseBase : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);

    Qd::s32 Case = 0;
    bool SkipHotseat = false;

    // Bounded by the instance size; other values are ignored.
    void selectCase(const Qd::s64* n);
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    void reset() override { Case = 0; }
};

template <class V, Qd::s32 Limit>
class GLCaseOf : public CaseBase {
public:
    static constexpr Qd::s32 Members = Limit;
    void input(const V* value);
    void pick(Qd::u16 member) { Case = member; }
    static void buildMembers(GLTypeBuilder& b);
};

class CaseVOID : public GLCaseOf<GLVoid, 16> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class CaseINT : public GLCaseOf<Qd::s64, 32> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class CaseFLOAT : public GLCaseOf<float, 32> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
class CaseSTRING : public GLCaseOf<GLUcs2, 32> {
public:
    static const GLTypeDescriptor* getType();
    static void build(GLTypeBuilder& b);
};
