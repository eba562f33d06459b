/*
 * Puts the types of the value blocks, from timers and casts to constants, testers, counters and
 * text variables, into a registrar. It goes through one fixed table in order and hands over the
 * getter functions themselves, without calling them here.
 */
#include "logic/blocks/value_blocks.h"

#include "logic/blocks/casts.h"
#include "logic/blocks/compare_test_blocks.h"
#include "logic/blocks/constants.h"
#include "logic/blocks/counter_filter.h"
#include "logic/blocks/interpolator.h"
#include "logic/blocks/number_variable.h"
#include "logic/blocks/ranged_number.h"
#include "logic/blocks/state_holder.h"
#include "logic/blocks/stop_watch.h"
#include "logic/blocks/text_variable.h"
#include "logic/blocks/timer.h"
#include "logic/blocks/variable_tester.h"
#include "logic/core/type_map.h"

void glRegisterValueBlockTypes(GLTypeRegistrar& registrar) {
    // A new block type needs its header above, an entry here and a higher count in the assertion
    // below; otherwise it is not registered by this function or the build stops.
    const GLTypeGetter getters[] = {
        &Timer::getType,
        &Stopper::getType,
        &StateHolder::getType,
        &StateGetter::getType,
        &VOID2BOOL::getType,
        &BOOL2VOID::getType,
        &FLOAT2INT::getType,
        &Cast_VOID_BOOL::getType,
        &Cast_VOID_INT::getType,
        &Cast_VOID_FLOAT::getType,
        &Cast_VOID_STRING::getType,
        &Cast_BOOL_VOID::getType,
        &Cast_INT_VOID::getType,
        &Cast_FLOAT_VOID::getType,
        &Cast_STRING_VOID::getType,
        &Cast_FLOAT_INT::getType,
        &Cast_INT_FLOAT::getType,
        &Cast_INT_STRING::getType,
        &Cast_FLOAT_STRING::getType,
        &Point2String::getType,
        &ConstBOOL::getType,
        &ConstINT::getType,
        &ConstFLOAT::getType,
        &ConstSTRING::getType,
        &IntConst::getType,
        &NumberBase::getType,
        &NumberBaseINT::getType,
        &NumberBaseFLOAT::getType,
        &SinusBox::getType,
        &Interpolator::getType,
        &InterpolatorNG::getType,
        &TestINT::getType,
        &TestINT_VOID::getType,
        &TestFLOAT::getType,
        &TestFLOAT_VOID::getType,
        &TestSTR::getType,
        &TestSTR_VOID::getType,
        &CounterFilterBase::getType,
        &CounterFilterVOID::getType,
        &CounterFilterBOOL::getType,
        &CounterFilterINT::getType,
        &CounterFilterFLOAT::getType,
        &CounterFilterSTRING::getType,
        &GLStringBase::getType,
        &GLString::getType,
        &IntNumber::getType,
        &FloatNumber::getType,
        &IntRangedNumber::getType,
        &FloatRangedNumber::getType,
        &VariableTesterINT_INT::getType,
        &VariableTesterINT_VOID::getType,
        &VariableTesterFLOAT_INT::getType,
        &VariableTesterFLOAT_VOID::getType,
    };
    // Compares the table's size in bytes divided by that of one entry with the expected count, so
    // an entry added or lost by accident fails at compile time.
    static_assert(sizeof getters / sizeof getters[0] == 53);
    // A getter the registrar already contains is skipped, so calling this again, or after another
    // function added some of the types, adds none of them twice.
    for (GLTypeGetter g : getters)
        if (!registrar.contains(g))
            registrar.add(g);
}
