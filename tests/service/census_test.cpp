// The census of the operator menu's registered types (names, bases,
// properties with type, hint, flags and default, functions, signals) against
// the stored listing; the family closes the program's list; records are
// built once and derived records inherit their base's members.
#include "tests/service/service_support.h"
#include "tests/fixtures/family_order.h"

#include "logic/blocks/block_support.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/value_provider.h"
#include "table/service/service_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>


TEST(ServiceCensus, RegisteredTypesInOrder) {
    registerServiceTestTypes();
    // The listing is compared as one text, so a changed default, a renamed property or a different
    // order of registration fails here until the stored listing is brought in line.
    const std::string now = kvtest::familyCensus(glRegisterServiceMenuTypes);
    EXPECT_EQ(now, serviceGolden("census.txt", now));
}

TEST(ServiceCensus, TheFamilyStandsInTheProgramListOnce) {
    registerServiceTestTypes();
    GLTypeRegistrar program, family;
    glRegisterAllProgramTypes(program);
    // Registering the family twice in one registrar must leave each type in it once, so the count
    // stays at 31.
    glRegisterServiceMenuTypes(family);
    glRegisterServiceMenuTypes(family);
    EXPECT_EQ(family.count(), 31);
    GLTypeRegistrar once;
    glRegisterServiceMenuTypes(once);
    // The family registered on its own serves as the pattern to look for in the whole program's
    // list; a result of 0 or more is the position where it was found.
    EXPECT_GE(kvtest::familyStart(program, once), 0);
}

TEST(ServiceCensus, RecordsAreBuiltOnceAndInheritTheirBase) {
    registerServiceTestTypes();
    // Compares addresses: repeated calls must hand out the same record, not an equal copy.
    EXPECT_EQ(GUIItemFolder::getType(), GUIItemFolder::getType());
    const GLTypeDescriptor* folder = GUIItemFolder::getType();
    const GLTypeDescriptor* menu = GUIMenu::getType();
    // The folder's record includes the properties of GUIMenu and adds none, so a property added to
    // GUIItemFolder alone breaks this equality.
    EXPECT_EQ(folder->properties.count(), menu->properties.count());
    EXPECT_TRUE(folder->inheritsFrom("GUIParent"));
    EXPECT_TRUE(BookingINT::getType()->inheritsFrom("Booking"));
    EXPECT_TRUE(FreeSetting::getType()->inheritsFrom("Setting"));
    EXPECT_NE(folder->factory, nullptr);
}

TEST(ServiceCensus, AnUnknownPresetNameReadsAsUnset) {
    ServiceTable t(serviceLogic({"Setting"}, "    s = create(0, \"s\")\n    s.value_1 = \"ONE\"\n    s.Easy = 1\n"));
    ASSERT_TRUE(t.loaded()) << t.table().loadError();
    t.start();
    auto* s = t.as<Setting>("s");
    EXPECT_EQ(s->presetByName("Easy"), 1);
    // The script gives Medium no value, so the lookup yields the unset marker, not 0, which could
    // be mistaken for a real preset.
    EXPECT_EQ(s->presetByName("Medium"), GLUnsetInt64);
    EXPECT_EQ(s->presetByName("value_1"), GLUnsetInt64) << "a text property is no preset";
}
