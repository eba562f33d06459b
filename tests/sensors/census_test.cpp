// The census of the sensor family's registered types: names, bases, sizes,
// properties (type, flags, default), functions and signals in registration
// order, compared with the stored listing; every numbered member's name.
#include "tests/sensors/sensor_test_support.h"

#include "logic/core/schema_export.h"
#include "logic/core/type_map.h"
#include "logic/providers/value_provider.h"
#include "table/sensors/sensor_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
// Takes the stored length and does not rely on a terminating zero.
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// Types are written in registrar order and members in descriptor order, so a reordering changes
// the text just as a changed value does.
std::string census() {
    GLTypeRegistrar list;
    glRegisterSensorTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        const auto& chain = t->inheritanceChain;
        // The chain ends with the type itself, so the entry before the last is its direct base: in
        // a chain of three, index 1. A chain of one has no base and prints a dash.
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        std::string sizes;
        for (Qd::s32 s : t->instanceSizes)
            sizes += " " + std::to_string(s);
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "") +
               (sizes.empty() ? "" : " sizes" + sizes) + "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def;
            // The provider formats its own default, which lets one loop serve properties of every
            // value type.
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            GLStr hint;
            p.provider->getProviderText(hint, 0);
            out += "  property " + str(p.name) + " " + str(p.valueTypeName) + " [" + str(hint) + "] flags " +
                   std::to_string(p.flags) + " default " + str(def) + "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + str(f.name) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + str(s.name) + "(" + str(s.valueTypeName) + ")\n";
    }
    return out;
}
} // namespace

TEST(SensorCensus, RegisteredTypesInOrder) {
    registerSensorTestTypes();
    std::string now = census();
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/sensors/fixtures/census.txt";
    // Setting the variable, even to an empty value, rewrites the listing before the comparison.
    // The temporary stream closes at the end of the statement, so the text is on disk by then, and
    // binary mode keeps the line ends unchanged.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    EXPECT_EQ(now, readSensorFixture("census.txt"));
}

TEST(SensorCensus, TheProgramListHasTheFamilyOnceAndInOrder) {
    registerSensorTestTypes();
    GLTypeRegistrar list;
    glRegisterSensorTypes(list);
    // The repeat must add nothing. Otherwise n would double and the second half would not match
    // the program list.
    glRegisterSensorTypes(list);
    const Qd::s32 n = list.count();
    const GLTypeRegistrar& all = GLTypeRegistrar::instance();
    // Other types may precede the family, so its offset is found through its first entry. -1 means
    // absent, and the assertion stops the test before it is used as an index.
    Qd::s32 at = -1;
    for (Qd::s32 i = 0; i < all.count(); ++i)
        if (all.at(i) == list.at(0))
            at = i;
    ASSERT_GE(at, 0);
    for (Qd::s32 i = 0; i < n; ++i)
        EXPECT_EQ(all.at(at + i), list.at(i));
}

TEST(SensorCensus, TheSchemaExportListsTheFamily) {
    registerSensorTestTypes();
    std::string module = glExportSchemaModule();
    // The opening parenthesis ends each name, so a longer class name with the same beginning does
    // not match.
    for (const char* name : {"class PolySensor(", "class WireSensor(", "class Ramp(", "class StickBarrier(",
                             "class SpinnerInterfaceNG(", "class MechanicsX2(", "class MechanicsControllerX150(",
                             "class SemiAbstractResolver_X24(", "class ManualAnimationControllerX64("})
        EXPECT_NE(module.find(name), std::string::npos) << name;
}
