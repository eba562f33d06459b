// The census of the delay, messaging, task and game-mode blocks (names,
// bases, marks, sizes, interfaces and members in registration order, against
// the stored listing); names unique across the block families; creation by
// name with the default sizes; the interface parts.
#include "tests/blocks/delay_support.h"

#include "logic/blocks/alarmable.h"
#include "logic/blocks/delay_blocks.h"
#include "logic/blocks/delayer.h"
#include "logic/blocks/game_mode_switch.h"
#include "logic/blocks/random_switch.h"
#include "program/program_types.h"
#include "logic/blocks/routing_blocks.h"
#include "logic/blocks/task.h"
#include "logic/blocks/value_blocks.h"
#include "logic/providers/value_provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace {
// Copies exactly the stored length, so the result does not depend on a terminator after the text.
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// Builds the listing from a fresh registrar, so it holds this family alone. Each type gives one
// head line, followed by its indented properties, functions and signals. Nothing is sorted: moving
// a registration changes the text even when the set of types stays the same.
std::string census() {
    GLTypeRegistrar list;
    glRegisterDelayBlockTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        // The chain ends with the type itself, so its direct base is the second entry from the
        // end. A chain of one entry has no base and prints "-".
        const auto& chain = t->inheritanceChain;
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "");
        if (!t->instanceSizes.empty()) {
            out += " sizes";
            for (Qd::s32 s : t->instanceSizes)
                out += " " + std::to_string(s);
        }
        for (const GLStr& n : t->interfaces)
            out += " interface " + str(n);
        out += "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def, hint;
            // The default passes through the provider's own text conversion, so one line format
            // serves properties of every value type.
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            p.provider->getProviderText(hint, 0);
            out += "  property " + str(p.name) + " " + str(p.valueTypeName) + " flags " + std::to_string(p.flags) +
                   " default " + str(def) + " hint " + str(hint);
            // Only the upper bound decides whether a range is printed: a property with a raised
            // minVersion and an open maxVersion shows no range here.
            if (p.maxVersion != GLAllVersions)
                out += " versions " + std::to_string(p.minVersion) + "-" + std::to_string(p.maxVersion);
            out += "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + str(f.name) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + str(s.name) + "(" + str(s.valueTypeName) + ")\n";
    }
    return out;
}
} // namespace

// The comparison covers the whole text, so a changed flag, default, hint or order fails just like
// a missing type.
TEST(DelayCensus, RegisteredTypesInOrder) {
    registerDelayTypes();
    std::string now = census();
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/blocks/delay_census.txt";
    // Setting the variable to any value, even an empty one, rewrites the stored listing from the
    // current types. The temporary stream closes at the end of the statement, so the file is
    // complete before the fixture is read below. Binary mode keeps the line ends as "\n" on every
    // platform.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    EXPECT_EQ(now, readBlocksFixture("delay_census.txt"));
}

TEST(DelayCensus, NamesAreUniqueAcrossTheBlockFamilies) {
    registerDelayTypes();
    GLTypeRegistrar list;
    glRegisterValueBlockTypes(list);
    glRegisterRoutingBlockTypes(list);
    glRegisterDelayBlockTypes(list);
    glRegisterDelayBlockTypes(list); // a second run adds nothing
    std::set<std::string> names;
    Qd::s32 delay = 0;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        std::string n = str(list.at(i)()->name);
        EXPECT_TRUE(names.insert(n).second) << "registered twice: " << n;
    }
    // The family is counted in a registrar of its own, because the shared list also holds the
    // value and routing types. A type added to the family changes this count, the 73 and 72 in the
    // next two tests, and the stored listing.
    GLTypeRegistrar own;
    glRegisterDelayBlockTypes(own);
    delay = own.count();
    EXPECT_EQ(delay, 73);
    // Each name resolves to exactly its own record in the registry.
    for (Qd::s32 i = 0; i < own.count(); ++i) {
        // Compares addresses, not names: the registry must return this very record, and another
        // record with an equal name would fail.
        const GLTypeDescriptor* t = own.at(i)();
        EXPECT_EQ(GLTypeMap::instance().findExact(t->name), t) << str(t->name);
    }
}

namespace {
// A record that bears a name of this family; never published.
const GLTypeDescriptor* impostor() {
    // The registrar keeps functions that return records, not the records themselves. A static
    // local gives the same address on each call and outlives the registrar.
    static GLTypeDescriptor record;
    record.name = GLStr::fromText("DelayerINT");
    return &record;
}
} // namespace

// The first holder of a name wins. The impostor is added before the family, so the real DelayerINT
// is turned away with a log line, while registration carries on with the remaining types.
TEST(DelayCensus, DuplicateNameFromAnEarlierFamilyIsRefused) {
    registerDelayTypes();
    CapturedLog log;
    GLTypeRegistrar list;
    list.add(&impostor);
    glRegisterDelayBlockTypes(list);
    EXPECT_EQ(list.count(), 73); // the impostor and 72 of the family
    // The lookup goes by function and not by name, so it is false although a record called
    // DelayerINT is in the list.
    EXPECT_FALSE(list.contains(&DelayerINT::getType));
    EXPECT_NE(log.lines.find("logic type DelayerINT registered twice"), std::string::npos);
}

TEST(DelayCensus, FamilyStandsBetweenRoutingAndCalls) {
    registerDelayTypes();
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    // Starting at -1 makes a type that is not found fail the checks below: with lastRouting at
    // least 0, first has to be at least 1.
    Qd::s32 first = -1, last = -1, lastRouting = -1;
    for (Qd::s32 i = 0; i < program.count(); ++i) {
        if (program.at(i) == &CircularRandomSwitchBase::getType)
            first = i;
        if (program.at(i) == &GameModeMultiSwitchSTRING::getType)
            last = i;
        if (str(program.at(i)()->name) == "SwitchSTRING")
            lastRouting = i;
    }
    ASSERT_GE(lastRouting, 0);
    EXPECT_EQ(first, lastRouting + 1);
    // Both ends count, so 73 types in one unbroken block span 72 steps: a first index of 100 would
    // need a last index of 172.
    EXPECT_EQ(last, first + 72);
    // Stops the test before the next line reads an entry past the end of the list.
    ASSERT_LT(last + 1, program.count());
    EXPECT_EQ(str(program.at(last + 1)()->name), "FunctionCallerBase");
}

TEST(DelayCensus, CreationByNameWithDefaultSizes) {
    registerDelayTypes();
    BlocksEngine e;
    // One text serves as all three string arguments. No type is made twice in this test, so the
    // objects do not compete for a name.
    auto make = [&](const char* type) {
        return e.createObject(GLStr::fromText(type), GLStr::fromText(type), GLStr::fromText(type), false);
    };
    struct Case {
        const char* type;
        int size;
    };
    // The expected sizes range from 0 for PauserX to 18 for BooleanFieldX18, so a single common
    // default would fail here.
    for (const Case& c : {Case{"CircularRandomSwitchVOID", 2}, Case{"CircularRandomSwitchINTX8", 8},
                          Case{"BooleanField", 1}, Case{"BooleanFieldX18", 18},
                          Case{"BooleanFieldPassiveInterface", 2}, Case{"PauserX", 0},
                          Case{"GameModeMultiSwitchVOID", 0}}) {
        GLTarget* o = make(c.type);
        ASSERT_NE(o, nullptr) << c.type;
        EXPECT_EQ(o->instanceSize, c.size) << c.type;
    }
    // The abstract mark does not stop creation by name: the engine still returns an object, and
    // the mark can be read from its type.
    for (const char* abstractType :
         {"TaskBase", "DelayerBase", "FarSendBase", "FarReceiverBase", "CircularRandomSwitchBase", "ResourceTarget"}) {
        GLTarget* o = make(abstractType);
        ASSERT_NE(o, nullptr) << abstractType;
        EXPECT_TRUE(o->type->abstract) << abstractType;
    }
    // A new manager has reserved no queue storage and runs no task. A new task starts at the
    // lowest 64-bit priority, so no other value can lie below it.
    auto* m = static_cast<TaskManager*>(make("TaskManager"));
    EXPECT_EQ(m->Queue.capacity(), 0);
    EXPECT_EQ(m->Active, nullptr);
    EXPECT_EQ(static_cast<TaskBase*>(make("Task"))->priority, std::numeric_limits<Qd::s64>::min());
    // An unknown type name yields null, which callers have to check.
    EXPECT_EQ(make("NoSuchDelayType"), nullptr);
}

TEST(DelayCensus, InterfacePartsAndIds) {
    registerDelayTypes();
    Qd::s32 r = GLResource::interfaceId();
    Qd::s32 a = GLAlarmable::interfaceId();
    EXPECT_NE(r, a);
    // The id stays the same on repeated calls, and both ids must lie below GLMaxInterfaceKinds.
    EXPECT_EQ(GLResource::interfaceId(), r);
    EXPECT_LT(r, GLMaxInterfaceKinds);
    EXPECT_LT(a, GLMaxInterfaceKinds);
    BlocksEngine e;
    GLTarget* d = e.createObject(GLStr::fromText("DelayerINT"), GLStr::fromText("d"), GLStr::fromText("d"), false);
    GLTarget* t = e.createObject(GLStr::fromText("ResourceTarget"), GLStr::fromText("t"), GLStr::fromText("t"), false);
    GLTarget* n = e.createObject(GLStr::fromText("IntNumber"), GLStr::fromText("n"), GLStr::fromText("n"), false);
    // A derived type casts to the interfaces of its base without registering them.
    ASSERT_NE(glCastInterface<GLResource>(d), nullptr);
    // The interface part leads back to the object it was cast from, so a caller holding only the
    // interface can still reach the object.
    EXPECT_EQ(glCastInterface<GLResource>(d)->getTarget(), d);
    EXPECT_EQ(glCastInterface<GLResource>(d)->getInterfaceId(), r);
    ASSERT_NE(glCastInterface<GLAlarmable>(d), nullptr);
    EXPECT_EQ(glCastInterface<GLResource>(t)->getTarget(), t);
    // A cast to an interface the type lacks gives null, and so does a cast of a null object.
    EXPECT_EQ(glCastInterface<GLResource>(n), nullptr);
    EXPECT_EQ(glCastInterface<GLAlarmable>(t), nullptr);
    EXPECT_EQ(glCastInterface<GLResource>(nullptr), nullptr);
    // The engine lists objects by interface name.
    GLInterfaceMap::Iterator it(e.interfaceMap, GLStr::fromText("GLAlarmable"));
    // Only the first hit is checked. It has to be the delayer, as t has already failed the cast to
    // GLAlarmable.
    GLTarget* found = nullptr;
    ASSERT_TRUE(it.next(found));
    EXPECT_EQ(found, d);
}
