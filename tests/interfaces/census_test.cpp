// The census of the table-to-game interface types: names, bases, properties
// (type, flags, default), functions and signals in registration order,
// compared with the stored listing; the family closes the program's list.
#include "tests/interfaces/interfaces_support.h"
#include "tests/fixtures/family_order.h"

#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/value_provider.h"
#include "table/dmd/dmd_types.h"
#include "table/interfaces/interface_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// Writes the descriptors of the registered interface types out as text and compares that with a
// stored listing, so a changed flag, default or order shows up as a text difference. census()
// takes the types from a fresh registrar and writes each one's properties, functions and signals
// below its name. The second test looks only at positions: where the family stands in the
// program's list relative to the display types.
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

std::string census() {
    GLTypeRegistrar list;
    glRegisterInterfaceTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        const auto& chain = t->inheritanceChain;
        // The chain ends with the type itself, so the base is the entry before the last; a chain
        // of one has no base and gives "-".
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "") + "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def;
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            GLStr hint;
            p.provider->getProviderText(hint, 0);
            out += "  property " + str(p.name) + " " + str(p.valueTypeName) + " flags " + std::to_string(p.flags) +
                   " default " + str(def) + " hint " + str(hint) + "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + str(f.name) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + str(s.name) + "(" + str(s.valueTypeName) + ")\n";
    }
    return out;
}
} // namespace

TEST(InterfaceCensus, RegisteredTypesInOrder) {
    registerInterfaceTestTypes();
    const std::string now = census();
    const std::string path = std::string(KV_SOURCE_DIR) + "/tests/interfaces/census.txt";
    // When the variable is set, the listing is rewritten before it is read, so that run compares
    // the text with itself. The temporary stream closes at the end of the statement, which puts
    // the text on disk before the read below.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(now, stored.str());
}

TEST(InterfaceCensus, FamilyFollowsTheDisplayTypesOnce) {
    registerInterfaceTestTypes();
    GLTypeRegistrar family, display, program;
    glRegisterInterfaceTypes(family);
    // Registering the family a second time adds nothing: the count is that of one pass.
    glRegisterInterfaceTypes(family);
    EXPECT_EQ(family.count(), 25);
    glRegisterDisplayTypes(display);
    glRegisterAllProgramTypes(program);
    // The family comes right after the display's last type.
    GLTypeRegistrar once;
    glRegisterInterfaceTypes(once);
    const Qd::s32 first = kvtest::familyStart(program, display);
    ASSERT_GE(first, 0);
    // If the display types started at 40 and there were 10 of them, the family would have to start
    // at 50.
    EXPECT_EQ(kvtest::familyStart(program, once), first + display.count());
}
