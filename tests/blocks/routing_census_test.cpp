// The census of the routing and selection blocks: names, bases, marks,
// offered sizes, snapshot windows, properties, functions and signals in the
// registration order, and the instance sizes that sized type names give;
// compared with the stored listing.
#include "tests/blocks/routing_support.h"

#include "logic/blocks/switch_block.h"
#include "logic/blocks/variable_interface.h"
#include "logic/blocks/variable_tester.h"
#include "program/program_types.h"
#include "logic/providers/value_provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
// The text is copied by its stored length, so no terminator is needed.
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// The full range gives an empty text, so only restricted entries show a window. An open upper end
// stays blank: 7 up to GLAllVersions gives " versions 7..", while 0 to 11 gives " versions 0..11".
std::string window(Qd::u32 lo, Qd::u32 hi) {
    if (lo == 0 && hi == GLAllVersions)
        return "";
    return " versions " + std::to_string(lo) + ".." + (hi == GLAllVersions ? std::string("") : std::to_string(hi));
}

// A numbered member shows its member number after "#".
std::string member(const GLStr& name, Qd::s32 element) {
    // A negative number marks a member that is not numbered. Zero is a real number, so it still
    // prints "#0".
    return str(name) + (element >= 0 ? "#" + std::to_string(element) : "");
}

// The listing comes from a registrar of its own, so types that other code put into the shared one
// cannot slip in, and the lines follow the registration order. Any change to the format here
// changes the stored listing too.
std::string census() {
    GLTypeRegistrar list;
    glRegisterRoutingBlockTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        const auto& chain = t->inheritanceChain;
        // The chain ends with the type itself, so the entry before the last is the direct base: in
        // a chain of three that is index 1. A type with nothing above it prints "-".
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "") + window(t->minVersion, t->maxVersion);
        if (!t->instanceSizes.empty()) {
            out += " sizes";
            for (Qd::s32 s : t->instanceSizes)
                out += " " + std::to_string(s);
        }
        out += "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def;
            // The default is turned into text by the property's own provider, so the listing shows
            // it in the form that provider writes.
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            GLStr editor;
            p.provider->getProviderText(editor, 0);
            out += "  property " + member(p.name, p.elementIndex) + " " + str(p.valueTypeName) + " flags " +
                   std::to_string(p.flags) + " default " + str(def) + " editor " + str(editor) +
                   window(p.minVersion, p.maxVersion) + "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + member(f.name, f.elementIndex) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + member(s.name, s.elementIndex) + "(" + str(s.valueTypeName) + ")\n";
    }
    return out;
}

// Sized type names: the type each creates and its instance size, with the
// families' storage limits applied.
std::string sizedNames() {
    // The results are printed in this order, so adding, removing or moving a name changes the
    // stored listing.
    const char* names[] = {
        "ReplicatorVOIDX8", "ReplicatorVOID8", "ReplicatorINTX4", "ReplicatorSTRING", "StartSignal",
        "VariableInterface", "VariableInterfaceFloat", "ArrayINT", "ArrayINTX3", "ArrayFLOAT4", "ArraySTRINGX256",
        "ArrayINTX300", "StateArrayINT4", "StateArrayFLOATX32", "StateArraySTRING40", "Collector", "Collector128",
        "CollectorX24", "DiverterX", "DiverterX16", "DiverterX256", "DiverterX300", "Case", "CaseVOID", "CaseINT",
        "CaseFLOAT", "CaseSTRING", "CaseX16INT", "CaseINT40", "CaseVOID16", "AssertBoxINT", "StateCaseINT",
        "StateCaseVOID4", "StateCaseFLOATX300", "ConstSwitchINT3", "ConstSwitchFLOAT", "ConstDiverterVOIDX2",
        "ConstDiverterINT40", "StateDiverterINT5", "StateDiverterInt3", "StateDiverterFLOAT40", "StateSwitchFLOAT4",
        "StateSwitchInt", "StateSwitchINT20", "SwitchFloat", "SwitchFloat6", "SwitchINT3", "SwitchFloat40",
        "SwitchBase", "DiverterXQ", "NoSuchTypeX4",
    };
    std::string out;
    BlocksEngine e;
    // The capture starts after the engine is built and ends before the engine is destroyed, so
    // only lines logged in between are kept.
    LogCapture log;
    for (const char* n : names) {
        GLTarget* o = e.createObject(GLStr::fromText(n), GLStr::fromText(n), GLStr::fromText(n), false);
        // The requested name stands beside the name of the type that was really created, which
        // shows how a sized name was resolved. A null object prints "none" and the run goes on.
        out += std::string(n) + " -> " + (o ? str(o->type->name) + " " + std::to_string(o->instanceSize) : "none") + "\n";
    }
    for (const std::string& line : log.lines)
        out += "log: " + line + "\n";
    return out;
}

std::string golden(const char* name, const std::string& now) {
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/blocks/" + name;
    // Setting the variable to any value, even 0, writes the new text first. The temporary stream
    // closes at the end of the statement, so the read below sees the finished file and the
    // comparison then tests nothing but the round trip.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    return readBlocksFixture(name);
}
} // namespace

TEST(RoutingCensus, RegisteredTypesInOrder) {
    // sizedNames() creates its objects through an engine, which needs the types in the shared
    // registrar; census() fills its own list and does not depend on this.
    registerRoutingTypes();
    std::string now = census() + "\n# sized type names\n" + sizedNames();
    EXPECT_EQ(now, golden("routing_census.txt", now));
}

TEST(RoutingCensus, RegistrationAddsEachTypeOnceAfterTheValueBlocks) {
    GLTypeRegistrar list;
    glRegisterRoutingBlockTypes(list);
    // The second call must add nothing, otherwise the count would go beyond 58.
    glRegisterRoutingBlockTypes(list);
    EXPECT_EQ(list.count(), 58);

    // In the program's list the routing family follows the value blocks.
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    // -1 means not found. Types are recognised by the address of their getType function, so no
    // names are compared.
    Qd::s32 lastValue = -1, firstRouting = -1, lastRouting = -1;
    for (Qd::s32 i = 0; i < program.count(); ++i) {
        if (program.at(i) == &VariableTesterFLOAT_VOID::getType)
            lastValue = i;
        if (program.at(i) == &VariableInterfaceInt::getType)
            firstRouting = i;
        if (program.at(i) == &SwitchSTRING::getType)
            lastRouting = i;
    }
    ASSERT_GE(lastValue, 0);
    EXPECT_EQ(firstRouting, lastValue + 1);
    // The 58 types take consecutive places, so the last lies 57 after the first. A foreign type
    // registered in between would move it.
    EXPECT_EQ(lastRouting, firstRouting + 57);
}

TEST(RoutingCensus, AliasesAreOwnClassesWithTheirBasesMembers) {
    Rig r;
    GLTarget* v = r.make("VariableInterface", "v");
    ASSERT_NE(v, nullptr);
    // The cast shows that the alias creates an object of its own C++ class, and the checks after
    // it that this class adds no functions or signals to its base.
    EXPECT_NE(dynamic_cast<VariableInterface*>(v), nullptr);
    EXPECT_TRUE(v->type->inheritsFrom("VariableInterfaceInt"));
    EXPECT_EQ(v->type->functionCount(), VariableInterfaceInt::getType()->functionCount());
    EXPECT_EQ(v->type->signalCount(), VariableInterfaceInt::getType()->signalCount());
    // Size 0 still has a connection entry for every numbered signal.
    GLTarget* s = r.make("SwitchVOID", "s");
    EXPECT_EQ(s->instanceSize, 0);
    EXPECT_EQ(s->signalCount, 32u);
    GLTarget* d = r.make("StateCaseINT", "d");
    EXPECT_EQ(d->signalCount, 257u);
}
