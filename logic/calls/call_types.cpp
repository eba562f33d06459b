/*
 * Lists the type getters of all call and caller classes in one fixed order and adds to the
 * registrar those it does not hold yet.
 */
#include "logic/calls/call_types.h"

#include "logic/calls/function_call.h"
#include "logic/core/type_map.h"

#define KV_PAIRS_OF(Family, A)                                                                   \
    &Family##_##A##_VOID::getType, &Family##_##A##_BOOL::getType, &Family##_##A##_INT::getType, \
        &Family##_##A##_FLOAT::getType, &Family##_##A##_STRING::getType
// One family gives 30 getters: 5 bases, then 5 argument kinds with 5 return kinds each. Two
// families and the two roots make the 62 asserted below, so a new kind changes that number too.
#define KV_FAMILY(Family)                                                                               \
    &Family##_VOID_Base::getType, &Family##_BOOL_Base::getType, &Family##_INT_Base::getType,            \
        &Family##_FLOAT_Base::getType, &Family##_STRING_Base::getType, KV_PAIRS_OF(Family, VOID),       \
        KV_PAIRS_OF(Family, BOOL), KV_PAIRS_OF(Family, INT), KV_PAIRS_OF(Family, FLOAT),                \
        KV_PAIRS_OF(Family, STRING)

void glRegisterCallTypes(GLTypeRegistrar& registrar) {
    const GLTypeGetter getters[] = {
        &FunctionCallerBase::getType,
        &FunctionCallBase::getType,
        KV_FAMILY(FunctionCall),
        KV_FAMILY(FunctionCaller),
    };
    static_assert(sizeof getters / sizeof getters[0] == 62);
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}

#undef KV_FAMILY
#undef KV_PAIRS_OF
