// The census of the lamp family's registered types (names, bases,
// properties with type, hint, flags and default, functions, signals) against
// the stored listing, and the family's place at the end of the program list.
#include "tests/lamps/lamp_support.h"

#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/value_provider.h"
#include "table/lamps/lamp_types.h"
#include "table/service/service_types.h"
#include "tests/fixtures/family_order.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>


TEST(LampCensus, RegisteredTypesInOrder) {
    registerLampTestTypes();
    std::string now = kvtest::familyCensus(glRegisterLampTypes);
    EXPECT_EQ(now, kvtest::goldenText(KV_SOURCE_DIR "/tests/lamps/fixtures/census.txt", now));
}

TEST(LampCensus, TheFamilyComesRightBeforeTheOperatorMenu) {
    registerLampTestTypes();
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    GLTypeRegistrar family, menu;
    glRegisterLampTypes(family);
    glRegisterServiceMenuTypes(menu);
    const Qd::s32 first = kvtest::familyStart(program, family);
    ASSERT_GE(first, 0);
    EXPECT_EQ(kvtest::familyStart(program, menu), first + family.count());
}
