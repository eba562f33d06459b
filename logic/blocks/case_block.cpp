/*
 * Routes each input value to the output selected last. Picking only stores the selection in Case;
 * input() then uses Case directly as the signal index, so the two are independent steps and a pick
 * alone sends nothing. The abstract base holds the selection and its saving rules, and the
 * template adds the members for each value type.
 */
#include "logic/blocks/case_block.h"

#include "logic/providers/scalar_providers.h"

void CaseBase::selectCase(const Qd::s64* n) {
    // Tested on 64 bits before narrowing; an index outside the instance size leaves the previous
    // selection in force.
    if (*n >= 0 && *n < static_cast<Qd::s64>(instanceSize))
        Case = static_cast<Qd::s32>(*n);
}

bool CaseBase::isPropertySaved(const GLPropertyDescriptor& property) const {
    // With SkipHotseat set, HotseatSaveMode leaves out both properties, the selection and the flag
    // itself.
    return (property.flags & GLPropertySaved) && !glHotseatSkips(this, SkipHotseat);
}

void CaseBase::build(GLTypeBuilder& b) {
    static GLIntPVP caseP;
    static GLBoolPVP skipP;
    caseP.setDefault(0);
    skipP.setDefault(false);
    b.name("Case").factory(&glFactory<CaseBase>).abstract(true).versions(0, GLAllVersions);
    b.property("Case", &caseP, &glSetField<&CaseBase::Case>, &glGetField<&CaseBase::Case>, GLFlagsInternalSaved);
    b.property("SkipHotseat", &skipP, &glSetField<&CaseBase::SkipHotseat>, &glGetField<&CaseBase::SkipHotseat>,
               GLFlagsSaved);
    b.function("case", "Qd::s64", &glCall<&CaseBase::selectCase>);
}
KV_ROUTING_GET_TYPE(CaseBase, GLTypeDescriptor::getBlank())

template <class V, Qd::s32 Limit>
void GLCaseOf<V, Limit>::input(const V* value) {
    // A selection that names no Signal member sends nothing. SignalK is
    // signal K - 1: the base declares no signals.
    if (Case >= 0 && Case < Limit)
        glRouteEmit<V>(this, Case, value);
}

template <class V, Qd::s32 Limit>
void GLCaseOf<V, Limit>::buildMembers(GLTypeBuilder& b) {
    using Self = GLCaseOf<V, Limit>;
    b.function("input", glValueTypeName<V>(), &glCall<&Self::input>);
    glRunFunctions(b, "case", 1, Limit, "void", &glCall<&Self::pick>);
    // This run must be the first signals of the type: input() emits on index Case with no offset,
    // so a signal registered ahead of it would shift all the outputs.
    glRunSignals(b, "Signal", 1, Limit, glValueTypeName<V>());
}

#define KV_CASE_TYPE(Class, ...)                                                                   \
    void Class::build(GLTypeBuilder& b) {                                                          \
        b.name(#Class).factory(&glFactory<Class>).abstract(false).versions(0, GLAllVersions);      \
        __VA_ARGS__;                                                                               \
        buildMembers(b);                                                                           \
    }                                                                                              \
    KV_ROUTING_GET_TYPE(Class, *CaseBase::getType())
// This type lists no sizes; the macro still expects a statement, and (void)0 is one without
// effect.
KV_CASE_TYPE(CaseVOID, (void)0)
KV_CASE_TYPE(CaseINT, b.sizes({2, 4, 8, 16, 24, 32}))
KV_CASE_TYPE(CaseFLOAT, b.sizes({2, 4, 8, 16, 24, 32}))
KV_CASE_TYPE(CaseSTRING, b.sizes({2, 4, 8, 16, 24, 32}))
#undef KV_CASE_TYPE
