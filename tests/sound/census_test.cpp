// The census of the sound family's registered types (names, bases,
// properties with type, hint, flags and default, functions, signals) against
// the stored listing, and the family's place in the program list, right
// before the lamp family.
#include "tests/sound/sound_support.h"

#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/value_provider.h"
#include "table/lamps/lamp_types.h"
#include "tests/fixtures/family_order.h"
#include "table/sound/sound_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>


TEST(SoundCensus, RegisteredTypesInOrder) {
    registerSoundTestTypes();
    std::string now = kvtest::familyCensus(glRegisterSoundTypes);
    EXPECT_EQ(now, kvtest::goldenText(KV_SOURCE_DIR "/tests/sound/fixtures/census.txt", now));
}

TEST(SoundCensus, TheFamilyComesRightBeforeTheLamps) {
    registerSoundTestTypes();
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    GLTypeRegistrar family, lamps;
    glRegisterSoundTypes(family);
    glRegisterLampTypes(lamps);
    const Qd::s32 first = kvtest::familyStart(program, family);
    ASSERT_GE(first, 0);
    EXPECT_EQ(kvtest::familyStart(program, lamps), first + family.count());
}
