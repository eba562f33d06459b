// The census of the registered value, timer and test blocks: names, bases,
// marks, properties (type, flags, default), functions and signals in the
// registration order, compared with the stored listing.
#include "tests/blocks/blocks_test_support.h"

#include "logic/blocks/interpolator.h"
#include "logic/blocks/ranged_number.h"
#include "logic/blocks/timer.h"
#include "logic/providers/value_provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {
std::string str(const GLStr& s) { return std::string(s.text, static_cast<size_t>(s.length)); }

// Builds the listing from a registrar of its own, so types that other tests or the program
// register do not appear. The order of registration is the order of the text, and moving a type or
// member changes the result.
std::string census() {
    GLTypeRegistrar list;
    glRegisterValueBlockTypes(list);
    std::string out;
    GLBlockAllocator allocator;
    for (Qd::s32 i = 0; i < list.count(); ++i) {
        const GLTypeDescriptor* t = list.at(i)();
        const auto& chain = t->inheritanceChain;
        // The chain runs from the root to the type itself, so the direct base is the last entry
        // but one. For IntRangedNumber that is IntNumber; a type alone in its chain gets "-".
        std::string base = chain.count() > 1 ? str(chain[chain.count() - 2]->name) : "-";
        out += str(t->name) + " : " + base + (t->abstract ? " abstract" : "") +
               (t->noTypeIndex ? " unlisted" : "") + "\n";
        for (const GLPropertyDescriptor& p : t->properties) {
            GLStr def;
            // The default goes through the property's own provider, so it is listed in the same
            // notation that the provider uses for values.
            p.provider->toTextAny(def, allocator, p.provider->getDefault());
            out += "  property " + str(p.name) + " " + str(p.valueTypeName) + " flags " + std::to_string(p.flags) +
                   " default " + str(def) + "\n";
        }
        for (const GLFunctionDescriptor& f : t->functions)
            out += "  function " + str(f.name) + "(" + str(f.argumentTypeName) + ")\n";
        for (const GLSignalDescriptor& s : t->signals)
            out += "  signal " + str(s.name) + "(" + str(s.valueTypeName) + ")\n";
    }
    return out;
}
} // namespace

TEST(BlocksCensus, RegisteredTypesInOrder) {
    registerBlockTypes();
    std::string now = census();
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/blocks/census.txt";
    if (std::getenv("KV_UPDATE_GOLDEN")) {
        // With the variable set, the stored listing is replaced first and the comparison then
        // reads the new file, so it passes. The differences in the file have to be read by hand.
        // The temporary stream closes at the end of the statement, before the file is read back.
        std::ofstream(path, std::ios::binary) << now;
    }
    EXPECT_EQ(now, readBlocksFixture("census.txt"));
}

// A second registration into the same registrar must add nothing. The count changes whenever a
// value block type is added or removed.
TEST(BlocksCensus, RegistrationAddsEachTypeOnce) {
    GLTypeRegistrar list;
    glRegisterValueBlockTypes(list);
    glRegisterValueBlockTypes(list);
    EXPECT_EQ(list.count(), 53);
}

TEST(BlocksCensus, DerivedRecordsCarryTheirBasesFirst) {
    registerBlockTypes();
    const GLTypeDescriptor* t = IntRangedNumber::getType();
    std::string chain;
    for (const GLTypeDescriptor* c : t->inheritanceChain)
        chain += str(c->name) + " ";
    EXPECT_EQ(chain, "StateHolder NumberBase NumberBaseINT IntNumber IntRangedNumber ");
    // Properties follow the chain: Number comes from a base and stands first, and Min follows at
    // place 2. Code that uses fixed positions depends on this.
    EXPECT_EQ(str(t->properties[0].name), "Number");
    EXPECT_EQ(str(t->properties[2].name), "Min");
    EXPECT_TRUE(t->instanceSizes.empty());
}

TEST(BlocksCensus, TimersAreNotListedByTypeOthersAreUnderEveryBase) {
    registerBlockTypes();
    BlocksEngine e;
    auto make = [&](const char* type, const char* name) {
        return e.createObject(GLStr::fromText(type), GLStr::fromText(name), GLStr::fromText(name), false);
    };
    GLTarget* timer = make("Timer5", "t");
    // "Timer5" is not a type of its own here: the digits after the name become the instance size
    // of a Timer.
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->instanceSize, 5);
    make("Timer", "t2");
    GLTarget* n = make("IntRangedNumber", "n");
    // Two timers exist at this point, yet the search by type finds none. The ranged number, in
    // contrast, is found under its own type and under each of its four bases.
    EXPECT_EQ(e.findFirstOfType(GLTypeMap::instance().findTypeIndex(GLStr::fromText("Timer"))), nullptr);
    for (const char* base : {"IntRangedNumber", "IntNumber", "NumberBaseINT", "NumberBase", "StateHolder"})
        EXPECT_EQ(e.findFirstOfType(GLTypeMap::instance().findTypeIndex(GLStr::fromText(base))), n) << base;
    // Base types can be created by name and answer state 0.
    for (const char* base : {"StateHolder", "NumberBase", "NumberBaseINT", "NumberBaseFLOAT", "CounterFilterBase"}) {
        auto* h = dynamic_cast<StateHolder*>(make(base, base));
        ASSERT_NE(h, nullptr) << base;
        EXPECT_EQ(h->getStateInt(), 0);
        EXPECT_EQ(h->getStateFloat(), 0.0);
    }
}

TEST(BlocksCensus, TimerMadeByNameAtRunTimeStartsStopped) {
    registerBlockTypes();
    BlocksEngine e;
    auto* t = static_cast<Timer*>(e.createObject(GLStr::fromText("Timer"), GLStr::fromText("x._Timer"),
                                                 GLStr::fromText("x._Timer"), true));
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->active);
    EXPECT_FALSE(t->isPaused());
    EXPECT_EQ(t->getTimeLeft(), 0.0f);
    // Without an alarm time the timer stays silent however many frames pass.
    runFrames(e, 3, 0.1f);
    EXPECT_FALSE(t->Alarmed);
    // Due after 0.15 seconds: the first frame brings 0.1, which is too early, and the second 0.2,
    // which is past it.
    t->setAlarmDelta(0.15f);
    runFrames(e, 1, 0.1f);
    EXPECT_FALSE(t->Alarmed);
    runFrames(e, 1, 0.1f);
    EXPECT_TRUE(t->Alarmed);
}

TEST(BlocksCensus, SharedMetricOutlivesOneHolder) {
    // Creation itself does not count as a holder: two references and one release leave a count of
    // 1. dropRef returns true only for the release that gives up the last one.
    Metric* m = MetricList::value(2)->createWithRange(0.0f, 1.0f);
    m->addRef();
    m->addRef();
    EXPECT_FALSE(m->dropRef());
    EXPECT_EQ(m->refCount(), 1u);
    EXPECT_TRUE(m->dropRef());
}
