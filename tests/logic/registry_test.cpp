/*
 * Checks the type registry through one process-wide map: looking names up with a size suffix, the
 * order of properties, signal indices inherited by derived types, numbering per format version,
 * and refusal of duplicate names. The fixture registers the test types before each test body, so
 * repeated registration must leave the map unchanged. Version numbers live in the shared
 * descriptors and stay until the next numbering call, so a test that depends on them sets them
 * itself.
 */
#include "logic/core/type_builder.h"
#include "logic/core/type_map.h"
#include "logic/providers/scalar_providers.h"
#include "tests/logic/logic_test_support.h"

#include <gtest/gtest.h>

namespace {
struct RegisterLocal {
    RegisterLocal() { glRegisterTestTypes(); }
};
using Hinted = TestHinted;
using Late = TestLate;
} // namespace

class Registry : public ::testing::Test {
protected:
    // Must stay ahead of map: members are initialised in declaration order, so the types are
    // registered before the map is first used here.
    RegisterLocal registered;
    GLTypeMap& map = GLTypeMap::instance();
    const GLTypeDescriptor* find(const char* name, Qd::s32& size) {
        const GLTypeDescriptor* t = nullptr;
        map.findType(t, S(name), size);
        return t;
    }
};

TEST_F(Registry, SizeSuffixRule) {
    struct Case {
        const char* name;
        const char* type;
        Qd::s32 size;
    } cases[] = {
        {"TestRelayX4", "TestRelayX", 4},   // digits after the last X
        {"TestRelayX", "TestRelayX", 2},    // no size: the first offered one
        {"TestCounter", "TestCounter", 0},  // a type that offers no sizes
        {"TestCounter3", "TestCounter", 3}, // trailing digits
        {"LateType7", "LateType7", 7},      // exact name wins, digits still a size
        {"HintedSpinnerX99999", "HintedSpinnerX", 0xFFFF}, // saturated, never overflows
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 expected for TestCounter must come from the lookup and cannot
        // be a leftover.
        Qd::s32 size = -1;
        const GLTypeDescriptor* t = find(c.name, size);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_TRUE(t->name.equalsText(c.type)) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
    Qd::s32 size = 0;
    EXPECT_EQ(find("NoSuchType", size), nullptr);
    EXPECT_EQ(find("", size), nullptr);
    EXPECT_EQ(find("TestRelay8", size), nullptr); // trailing digits name "TestRelay", not "TestRelayX"
    EXPECT_EQ(map.findTypeIndex(S("NoSuchType")), -1);
}

TEST_F(Registry, OrderHintsInterleaveFamiliesAndRenumber) {
    const GLTypeDescriptor* t = Hinted::getType();
    std::vector<std::string> names;
    for (Qd::s32 i = 0; i < t->properties.count(); ++i) {
        names.emplace_back(t->properties[i].name.text, t->properties[i].name.length);
        // After hints move a property, its id must again equal its place in the list.
        EXPECT_EQ(t->properties[i].id, i);
    }
    std::vector<std::string> want = {"SpringAngle_0", "SpringStrength_0", "LimitAngle_0", "SpringAngle_1",
                                      "SpringStrength_1", "LimitAngle_1", "Plain", "Moved", "After"};
    EXPECT_EQ(names, want);
}

TEST_F(Registry, DerivedTypesKeepInheritedIndices) {
    const GLTypeDescriptor* base = TestCounter::getType();
    const GLTypeDescriptor* derived = TestDoubler::getType();
    // Keeps the loop below in range: each base index must also exist in the derived list.
    ASSERT_GT(derived->signals.count(), base->signals.count());
    for (Qd::s32 i = 0; i < base->signals.count(); ++i)
        EXPECT_TRUE(derived->signals[i].name.equals(base->signals[i].name));
    // The first signal a derived type adds takes the index right after the inherited ones.
    EXPECT_EQ(TestDoubler::sigTwice, base->signals.count());
    EXPECT_TRUE(derived->inheritsFrom("TestCounter"));
    EXPECT_TRUE(glTypeIsA(S("TestCounter"), S("TestDoubler")));
    EXPECT_FALSE(glTypeIsA(S("TestDoubler"), S("TestCounter")));
    EXPECT_EQ(derived->inheritanceChain.count(), 2);
}

TEST_F(Registry, VersionNumberingSkipsTypesNotYetInTheFormat) {
    map.numberTypesForVersion(5);
    EXPECT_EQ(Late::getType()->versionNumber, -1);
    std::vector<Qd::s32> numbers;
    // Collects the numbers in registry order; skipping Late must leave no gap, so they have to
    // read 0, 1, 2 and on.
    for (Qd::s32 i = 0; i < map.count(); ++i)
        if (map.typeAt(i)->versionNumber >= 0)
            numbers.push_back(map.typeAt(i)->versionNumber);
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<Qd::s32>(i));
    // If Late stood first in the registry, number 0 would fall to the second type.
    EXPECT_EQ(map.findTypeByVersionNumber(0), map.typeAt(0) == Late::getType() ? map.typeAt(1) : map.typeAt(0));
    map.numberTypesForVersion(12);
    EXPECT_GE(Late::getType()->versionNumber, 0);
}

// Every registered type, in registry order. The program's own list is empty
// until the logic blocks land; the rest are the fixture and test types.
TEST_F(Registry, Census) {
    std::vector<std::string> names;
    for (Qd::s32 i = 0; i < map.count(); ++i) {
        EXPECT_EQ(map.typeAt(i)->registryIndex, i);
        names.emplace_back(map.typeAt(i)->name.text, map.typeAt(i)->name.length);
    }
    std::vector<std::string> want = {"HintedSpinnerX", "LateType7", "TestCounter", "TestDoubler", "TestRelayX",
                                     "TestTicker"};
    EXPECT_EQ(names, want);
    GLTypeRegistrar scratch;
    glRegisterProgramTypes(scratch);
    EXPECT_EQ(scratch.count(), 0);
}

TEST_F(Registry, ASecondTypeUnderATakenNameIsRefused) {
    const GLTypeDescriptor* original = map.findExact(S("TestCounter"));
    ASSERT_NE(original, nullptr);
    const Qd::s32 count = map.count();
    // Static because the map outlives this test: had publish() been accepted, the map could keep
    // pointing at the descriptor.
    static GLTypeDescriptor impostor;
    static Qd::u8 built = 0;
    GLTypeBuilder(impostor, built, GLTypeDescriptor::getBlank()).name("TestCounter").publish();
    EXPECT_EQ(map.findExact(S("TestCounter")), original);
    EXPECT_EQ(map.count(), count);
}
