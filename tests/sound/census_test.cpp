// The census of the sound family's registered types (names, bases,
// properties with type, hint, flags and default, functions, signals) against
// the stored listing, and the family's place at the end of the program list.
#include "tests/sound/sound_support.h"

#include "logic/core/type_map.h"
#include "logic/program/program_types.h"
#include "table/input/controller_types.h"
#include "logic/providers/value_provider.h"
#include "table/sound/sound_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {
std::string str(const GLStr& s) { return std::string(s.text ? s.text : "", static_cast<size_t>(s.length)); }

std::string census() {
    GLTypeRegistrar list;
    glRegisterSoundTypes(list);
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

TEST(SoundCensus, RegisteredTypesInOrder) {
    registerSoundTestTypes();
    std::string now = census();
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/sound/fixtures/census.txt";
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(now, std::string(std::istreambuf_iterator<char>(in), {}));
}

// The controller family follows it at the end of the program's list.
TEST(SoundCensus, TheFamilyPrecedesTheControllerTypes) {
    registerSoundTestTypes();
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    GLTypeRegistrar family, controllers;
    glRegisterSoundTypes(family);
    glRegisterControllerTypes(controllers);
    ASSERT_GE(program.count(), family.count() + controllers.count());
    const Qd::s32 first = program.count() - controllers.count() - family.count();
    for (Qd::s32 i = 0; i < family.count(); ++i)
        EXPECT_EQ(program.at(first + i), family.at(i)) << i;
}
