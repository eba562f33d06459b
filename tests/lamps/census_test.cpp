// The census of the lamp family's registered types (names, bases,
// properties with type, hint, flags and default, functions, signals) against
// the stored listing, and the family's place at the end of the program list.
#include "tests/lamps/lamp_support.h"

#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "logic/providers/value_provider.h"
#include "table/lamps/lamp_types.h"
#include "table/service/service_types.h"
#include "tests/fixtures/family_order.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {
std::string str(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }

std::string census() {
    GLTypeRegistrar list;
    glRegisterLampTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        const auto& chain = t->inheritanceChain;
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "") + "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def, hint;
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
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

TEST(LampCensus, RegisteredTypesInOrder) {
    registerLampTestTypes();
    std::string now = census();
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/lamps/fixtures/census.txt";
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(now, std::string(std::istreambuf_iterator<char>(in), {}));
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
