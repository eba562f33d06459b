// The playfield-element family: the 33 types in registration order, found
// by name after start-up, a derived picture type with its base's members,
// and the registrar's bound.
#include "tests/elements/target_panel_support.h"

#include "logic/core/memory_holder.h"
#include "logic/core/type_map.h"
#include "table/elements/element_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Expected registration order, compared by position. The entries are spelled exactly as
// registered, since lookups match the whole name: "ObjectShowerInterdace" is found, while
// "ObjectShowerInterface" must find nothing.
const char* const ElementTypeNames[33] = {
    "Arm", "TestBallShooter", "SBInterfaceBase", "SlingShot", "AnimatedSpring", "PointMagnet", "Bumper",
    "VariTarget", "PointMagnetInterface", "VariTargetInterface", "BumperInterface", "SlingShotInterface",
    "ObjectMoverBase", "ObjectMover", "ObjectMoverInterface", "ObjectShower", "ObjectShowerInterdace",
    "Cast_Contact_VOID", "Cast_Contact_INT", "Cast_Contact_FLOAT", "Cast_Contact_STRING", "Contact2BallIdx",
    "Contact2Velocity", "Contact2Depth", "ReplicatorContact", "Collider", "ColliderInterface", "Button",
    "Diverter", "DiverterInterface", "BigyoManager", "Bigyo", "Bigyo_Classic",
};

// Copies by the stored length, so the text need not end in a zero byte.
std::string nameOf(const GLTypeDescriptor* t) { return std::string(t->name.text, static_cast<size_t>(t->name.length)); }
} // namespace

TEST(ElementRegistration, TheFamilyListsTheThirtyThreeTypesInOrder) {
    registerElem2Types();
    // A local registrar starts empty, so its count covers this family alone and not the program's
    // other types.
    GLTypeRegistrar family;
    glRegisterElementTypes(family);
    // Fatal on a mismatch, because the loop below uses the count to index the 33 names.
    ASSERT_EQ(family.count(), 33);
    for (Qd::s32 i = 0; i < family.count(); ++i)
        EXPECT_EQ(nameOf(family.at(i)()), ElementTypeNames[i]) << "position " << i;
    // Listed again: nothing is added twice.
    glRegisterElementTypes(family);
    EXPECT_EQ(family.count(), 33);
}

TEST(ElementRegistration, TypesAreFoundByRegisteredNameOnly) {
    registerElem2Types();
    GLTypeMap& map = GLTypeMap::instance();
    for (const char* n : ElementTypeNames)
        EXPECT_NE(map.findExact(GLStr::fromText(n)), nullptr) << n;
    EXPECT_EQ(map.findExact(GLStr::fromText("ObjectShowerInterface")), nullptr);

    const GLTypeDescriptor* classic = map.findExact(GLStr::fromText("Bigyo_Classic"));
    const GLTypeDescriptor* bigyo = map.findExact(GLStr::fromText("Bigyo"));
    ASSERT_TRUE(classic && bigyo);
    EXPECT_TRUE(classic->inheritsFrom("Bigyo"));
    // The derived type repeats the base's properties first, at the same indices, so its own
    // "geometry_base" sits at index bigyo->propertyCount().
    ASSERT_EQ(classic->propertyCount(), bigyo->propertyCount() + 1);
    for (Qd::s32 i = 0; i < bigyo->propertyCount(); ++i)
        EXPECT_TRUE(classic->properties[i].name.equals(bigyo->properties[i].name));
    EXPECT_TRUE(classic->properties[bigyo->propertyCount()].name.equalsText("geometry_base"));
    ASSERT_EQ(classic->functionCount(), 3);
    EXPECT_TRUE(classic->functions[2].name.equalsText("play"));
    // Registry indices follow the byte order of the names.
    EXPECT_LT(bigyo->registryIndex, map.findExact(GLStr::fromText("BigyoManager"))->registryIndex);
    // After the common "Bigyo", 'M' (0x4D) sorts before '_' (0x5F), so BigyoManager precedes
    // Bigyo_Classic; plain "Bigyo" is a prefix of both and comes first.
    EXPECT_LT(map.findExact(GLStr::fromText("BigyoManager"))->registryIndex, classic->registryIndex);
}

TEST(ElementRegistration, ASecondStartChangesNoIndex) {
    registerElem2Types();
    GLTypeMap& map = GLTypeMap::instance();
    // Holds the numbers themselves, since a kept descriptor pointer would show whatever index the
    // second start wrote.
    std::vector<Qd::s32> before;
    for (const char* n : ElementTypeNames)
        before.push_back(map.findExact(GLStr::fromText(n))->registryIndex);
    // Called directly because registerElem2Types does its work only once per process and would not
    // start the registry again.
    glRegistryStart();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(map.findExact(GLStr::fromText(ElementTypeNames[i]))->registryIndex, before[i]);
}

namespace {
const GLTypeDescriptor* anyType() { return &GLTypeDescriptor::getBlank(); }
void noRelease() {}
} // namespace

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(ElementRegistrationDeathTest, TheRegistrarStopsPastItsTable) {
    GLTypeRegistrar r;
    // The same getter is added each time: add counts repeats, so one function is enough to reach
    // Capacity, and the next add must stop the process.
    for (Qd::s32 i = 0; i < GLTypeRegistrar::Capacity; ++i)
        r.add(&anyType);
    EXPECT_EQ(r.count(), GLTypeRegistrar::Capacity);
    EXPECT_DEATH(r.add(&anyType), "more than 512 logic types");
}

// The statement runs in a child process, so the filled singleton does not reach other tests. The
// loop starts from the current count because holders may already be registered.
TEST(ElementRegistrationDeathTest, TheMemoryHolderManagerStopsPastItsSlots) {
    EXPECT_DEATH(
        {
            auto& m = GLGlobalMemoryHolderManager::instance();
            while (m.count() < GLGlobalMemoryHolderManager::SlotCount)
                m.addHolder(&noRelease);
            m.addHolder(&noRelease);
        },
        "more than 64 memory holders");
}
