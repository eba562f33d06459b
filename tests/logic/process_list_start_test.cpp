// The start makes every processing list an object can join, so an object
// that starts processing during play finds its list made (no allocation in
// the frame), and its ticks then run from that list.
#include "tests/logic/logic_test_support.h"

#include <gtest/gtest.h>

TEST(ProcessListStart, ListsOfIdleProcessablesExistFromTheStart) {
    FixtureEngine f;
    GLEngine& e = f.engine;
    auto* idle = static_cast<TestTicker*>(e.createObject(S("TestTicker"), S("idle"), S("idle"), false));
    idle->processEnabled = 0;
    e.startPass();
    ASSERT_EQ(e.processListCount(), 8) << "lists 0 to 7: the ticker's list is 7";
    const GLProcessList* list = &e.getProcessList(7);
    EXPECT_EQ(list->items.count(), 0);

    idle->start();
    EXPECT_EQ(e.processListCount(), 8);
    EXPECT_EQ(&e.getProcessList(7), list);
    ASSERT_EQ(list->items.count(), 1);
    EXPECT_EQ(list->items[0], idle);
    e.runProcessList(7, 0.1f);
    EXPECT_EQ(idle->ticks, 1);
}
