// The demo logic description of the routing blocks (data/logic/routing.py)
// loads without a refusal, holds an object of every routing type and runs
// headless from a game start to the stored trace of every emission.
#include "tests/blocks/routing_support.h"

#include "logic/core/text_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {
std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(RoutingTrace, DemoDescriptionRunsToTheStoredTrace) {
    registerRoutingTypes();
    BlocksEngine e;
    std::string text = readSource("data/logic/routing.py");
    ASSERT_FALSE(text.empty());
    {
        LogCapture log;
        ASSERT_TRUE(glLoadLogicText(text.data(), static_cast<Qd::u32>(text.size()), e));
        for (const std::string& line : log.lines)
            ADD_FAILURE() << line;
    }

    // Every type of the family is in the description.
    GLTypeRegistrar family;
    glRegisterRoutingBlockTypes(family);
    std::set<const GLTypeDescriptor*> present;
    for (Qd::s32 i = 0; i < e.objectCount(); ++i)
        present.insert(e.objectAt(i)->type);
    for (Qd::s32 i = 0; i < family.count(); ++i) {
        const GLTypeDescriptor* t = family.at(i)();
        EXPECT_TRUE(present.count(t)) << std::string(t->name.text, static_cast<size_t>(t->name.length));
    }

    e.snapshotFormat = 12;
    e.createPass();
    e.attachPass();
    e.startPass();
    e.activatePass();
    e.resetPass();
    EmissionTap::instance().install(e);
    BlockTrace::instance().frame = 0;
    glEmitGameStart(e);
    runFrames(e, 8, 1.0f / 60.0f);
    std::string now = EmissionTap::instance().text;

    std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/blocks/routing.trace";
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::ofstream(path, std::ios::binary) << now;
    EXPECT_EQ(now, readBlocksFixture("routing.trace"));
}
