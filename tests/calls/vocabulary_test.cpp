// The registered vocabulary of the call types: the census in registration
// order against its stored listing, member lookups, defaults of new objects,
// creation of the abstract bases by name and the schema export.
#include "tests/calls/calls_test_support.h"

#include "logic/calls/call_types.h"
#include "logic/core/schema_export.h"
#include "logic/core/type_map.h"
#include "program/program_types.h"
#include "logic/providers/value_provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// Uses a registrar of its own, so the listing holds the call types alone. Each type gives a header
// line and then its properties, functions and signals in index order, so a reordered member shows
// up as a difference.
std::string census() {
    GLTypeRegistrar list;
    glRegisterCallTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        const auto& chain = t->inheritanceChain;
        // The last element of the chain is the type itself and the one before it its direct base;
        // a chain of one has no base and prints "-".
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        // Only departures from the normal case are written out: abstract, no factory, or a limited
        // version range.
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "") + (t->factory ? "" : " no-factory") +
               (t->minVersion == 0 && t->maxVersion == GLAllVersions ? "" : " versions") + "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def, hint;
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            p.provider->getProviderText(hint, 0);
            out += "  property " + str(p.name) + " " + str(p.valueTypeName) + " flags " + std::to_string(p.flags) +
                   " default " + str(def) + " editor " + str(hint) + "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + str(f.name) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + str(s.name) + "(" + str(s.valueTypeName) + ")\n";
    }
    return out;
}

GLTarget* make(GLEngine& e, const char* type, const char* name) {
    return e.createObject(GLStr::fromText(type), GLStr::fromText(name), GLStr::fromText(name), true);
}
} // namespace

TEST(CallVocabulary, RegisteredTypesInOrder) {
    registerCallTestTypes();
    std::string now = census();
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/calls/census.txt";
    // Setting the variable to any value rewrites the stored listing first, so that run compares
    // the listing with itself. The temporary stream closes at the end of its statement, before the
    // file is read back.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    EXPECT_EQ(now, readCallsFixture("census.txt"));
}

TEST(CallVocabulary, RegistrationAddsEachTypeOnceAfterTheEarlierFamilies) {
    GLTypeRegistrar list;
    glRegisterCallTypes(list);
    glRegisterCallTypes(list);
    // Registering twice must not add anything. The schema test finds 25 blocks and 25 callers,
    // which leaves 12 of the 62 for the bases that are not exported.
    EXPECT_EQ(list.count(), 62);
    EXPECT_EQ(list.at(0), &FunctionCallerBase::getType);
    EXPECT_EQ(list.at(1), &FunctionCallBase::getType);
    EXPECT_EQ(list.at(61), &FunctionCaller_STRING_STRING::getType);
    // In the program's list the call types follow the earlier families as
    // one run; later subsystems follow them.
    GLTypeRegistrar program;
    glRegisterAllProgramTypes(program);
    Qd::s32 first = -1;
    for (Qd::s32 i = 0; i < program.count(); ++i)
        if (program.at(i) == &FunctionCallerBase::getType)
            first = i;
    // Fails both when the type is missing, with first still -1, and when no earlier family comes
    // before it.
    ASSERT_GT(first, 0);
    // Checked before the loop so that first + i stays inside the program's list.
    ASSERT_LE(first + 62, program.count());
    for (Qd::s32 i = 0; i < 62; ++i)
        EXPECT_EQ(program.at(first + i), list.at(i)) << i;
}

TEST(CallVocabulary, MemberIndexesAndTypeTexts) {
    registerCallTestTypes();
    const GLTypeDescriptor* t = FunctionCall_STRING_BOOL::getType();
    CallsEngine e;
    GLTarget* block = make(e, "FunctionCall_STRING_BOOL", "block");
    ASSERT_NE(block, nullptr);
    // Inherited members come first: SkipHotseat, queueSize, queueType and CallInProgress take 0 to
    // 3, so Queue is 4.
    EXPECT_EQ(block->findProperty(GLStr::fromText("Queue")), 4);
    EXPECT_EQ(block->findSignal(GLStr::fromText("Called")), 1);
    EXPECT_EQ(block->findFunction(GLStr::fromText("Return")), 0);
    // The first part of the type name is the argument and the second the result. Return takes the
    // result, so it is bool here and not a string.
    EXPECT_EQ(str(t->functions[0].argumentTypeName), "bool");
    GLTarget* caller = make(e, "FunctionCaller_VOID_INT", "caller");
    ASSERT_NE(caller, nullptr);
    Qd::s32 callIndex = caller->findFunction(GLStr::fromText("Call"));
    // The two cancel functions of the base hold 0 and 1.
    EXPECT_EQ(callIndex, 2);
    EXPECT_EQ(str(caller->type->functions[callIndex].argumentTypeName), "void");
    EXPECT_EQ(str(caller->type->signals[1].valueTypeName), "void");
    // Signals have their own numbering: maxConcurrencyReached is 0, calling is 1 and Return is 2.
    // A caller sends the argument with calling and the result with Return.
    EXPECT_EQ(caller->findSignal(GLStr::fromText("Return")), 2);
    EXPECT_EQ(str(caller->type->signals[2].valueTypeName), "Qd::s64");
}

TEST(CallVocabulary, NewObjectsReadTheirDefaults) {
    CallsEngine e;
    // The dynamic cast also checks that the factory behind the name builds exactly this argument
    // and result pair.
    auto* block = dynamic_cast<FunctionCall_FLOAT_STRING*>(make(e, "FunctionCall_FLOAT_STRING", "block"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->queueSize, 42);
    EXPECT_EQ(block->queueType, FunctionCallBase::TypeQueue);
    EXPECT_FALSE(block->SkipHotseat);
    EXPECT_EQ(block->CallInProgress.caller, nullptr);
    EXPECT_EQ(block->Queue.count(), 0);
    auto* caller = dynamic_cast<FunctionCaller_FLOAT_STRING*>(make(e, "FunctionCaller_FLOAT_STRING", "caller"));
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(caller->Called, 0);
    // With the default of 1 a caller can have two calls outstanding, since a call is refused only
    // once the count exceeds the limit.
    EXPECT_EQ(caller->maxConcurrency, 1);
    EXPECT_FALSE(caller->SkipHotseat);
    EXPECT_EQ(caller->Function, nullptr);
}

// The abstract bases stay creatable by name; their calls have no function
// block to reach and do nothing.
TEST(CallVocabulary, AbstractBasesAreCreatableAndInert) {
    CallsEngine e;
    for (const char* name : {"FunctionCallBase", "FunctionCall_INT_Base", "FunctionCallerBase",
                             "FunctionCaller_INT_Base", "FunctionCaller_STRING_Base"})
        ASSERT_NE(make(e, name, name), nullptr) << name;
    // The base is created without a function block, so Call finds nothing to reach and the count
    // checked below stays 0.
    callInt(e, "FunctionCaller_INT_Base", "Call", 3);
    call(e, "FunctionCaller_INT_Base", "cancel");
    callText(e, "FunctionCaller_STRING_Base", "Call", "t");
    EXPECT_EQ(objectAs<FunctionCallerBase>(e, "FunctionCaller_INT_Base")->Called, 0);
    // The lookup gives a negative index and the helper returns without invoking anything.
    callInt(e, "FunctionCall_INT_Base", "Return", 1); // not registered there: no such function
    // Even in hot-seat mode a caller with no function block keeps every property in the save.
    e.hotseat = true;
    GLTarget* base = e.findObject("FunctionCallerBase");
    for (const GLPropertyDescriptor& p : base->type->properties)
        EXPECT_TRUE(base->isPropertySaved(p));
}

TEST(CallVocabulary, SchemaExportListsTheConcreteTypesOnly) {
    registerCallTestTypes();
    std::string module = glExportSchemaModule();
    auto classText = [&](const std::string& name) {
        // The opening bracket ends the name, so a class whose name merely starts with it does not
        // match. The text runs up to the next class, or to the end of the module for the last one,
        // and is empty when the class is not exported.
        size_t at = module.find("\nclass " + name + "(");
        if (at == std::string::npos)
            return std::string();
        size_t end = module.find("\nclass ", at + 1);
        return module.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    };
    int calls = 0, callers = 0;
    for (size_t at = module.find("\nclass FunctionCall"); at != std::string::npos;
         at = module.find("\nclass FunctionCall", at + 1))
        ++(module.compare(at, 20, "\nclass FunctionCalle") == 0 ? callers : calls);
    EXPECT_EQ(calls, 25);
    EXPECT_EQ(callers, 25);
    for (const char* abstract : {"FunctionCallBase", "FunctionCallerBase", "FunctionCall_INT_Base",
                                 "FunctionCaller_STRING_Base"})
        EXPECT_EQ(classText(abstract), "") << abstract;
    // All ancestors are abstract: each class derives from GLTarget and lists
    // every property that is not internal (CallInProgress, Queue and Called are).
    EXPECT_EQ(classText("FunctionCall_INT_FLOAT"),
              "class FunctionCall_INT_FLOAT(GLTarget):\n"
              "\tdef Return(self,data): pass\n"
              "\tGL=[\n"
              "\t\tProperty(\"SkipHotseat\",BoolProvider(),False),\n"
              "\t\tProperty(\"queueSize\",int,42),\n"
              "\t\tProperty(\"queueType\",StringListProvider([\"STACK\", \"QUEUE\"]),\"QUEUE\"),\n"
              "\t\tSlot(Return,float),\n"
              "\t\tSignal(\"return_without_call\"),\n"
              "\t\tSignal(\"Called\",int),\n"
              "\t]\n");
    EXPECT_EQ(classText("FunctionCaller_INT_FLOAT"),
              "class FunctionCaller_INT_FLOAT(GLTarget):\n"
              "\tdef cancelIfNotStarted(self): pass\n"
              "\tdef cancel(self): pass\n"
              "\tdef Call(self,data): pass\n"
              "\tGL=[\n"
              "\t\tProperty(\"SkipHotseat\",BoolProvider(),False),\n"
              "\t\tProperty(\"maxConcurrency\",int,1),\n"
              "\t\tProperty(\"Function\",ObjectSelector(FunctionCall_INT_FLOAT,True),None),\n"
              "\t\tSlot(cancelIfNotStarted),\n"
              "\t\tSlot(cancel),\n"
              "\t\tSlot(Call,int),\n"
              "\t\tSignal(\"maxConcurrencyReached\"),\n"
              "\t\tSignal(\"calling\",int),\n"
              "\t\tSignal(\"Return\",float),\n"
              "\t]\n");
    // The selector names the block with the same argument and result types, so a caller is offered
    // only blocks it can use.
    EXPECT_NE(classText("FunctionCaller_INT_INT").find("ObjectSelector(FunctionCall_INT_INT,True)"),
              std::string::npos);
    // On a failure the whole exported module is written to the build directory, where it can be
    // compared with the expected text.
    if (::testing::Test::HasFailure())
        std::ofstream(std::string(KV_BINARY_DIR) + "/calls_GL.actual.py", std::ios::binary) << module;
}
