/*
 * These tests check the storage rules of the containers and queues: how capacity grows, who owns
 * copied text, what makes two queues equal, and in what order maps hand entries back. Each test
 * builds its containers locally and changes them step by step, so a later expectation depends on
 * the edits before it.
 */
#include "logic/core/call_queue.h"
#include "logic/core/gl_array.h"
#include "logic/core/gl_map.h"
#include "logic/core/gl_string.h"
#include "logic/providers/call_queue_providers.h"

#include <gtest/gtest.h>

TEST(GLArray, GrowsByDoublingFromOne) {
    GLArray<int> a;
    a.grow();
    EXPECT_EQ(a.capacity(), 1);
    a.grow();
    EXPECT_EQ(a.capacity(), 2);
    GLArray<int> b;
    b.setCapacity(5);
    b.grow();
    // Doubling starts from whatever capacity is set, here 5 to 10. Zero is the special case,
    // because doubling it would stay at zero, so an empty array goes to 1.
    EXPECT_EQ(b.capacity(), 10);
}

TEST(GLArray, CopyHasExactCapacityAndIndependentStrings) {
    GLArray<GLStr> source;
    for (const char* t : {"alpha", "beta", "gamma"}) {
        GLStr s;
        s.assignText(t);
        source.append(s);
    }
    GLArray<GLStr> target;
    target.setCapacity(10);
    target = source;
    EXPECT_EQ(target.count(), 3);
    EXPECT_EQ(target.capacity(), 3);
    // Releasing the source first proves that the copied elements hold their own text; a shared
    // buffer would be gone by the next read.
    source.release();
    EXPECT_TRUE(target[1].equalsText("beta"));
    target.insertAt(1, GLStr::fromText("x"));
    // The insertion gives alpha, x, beta, gamma. Removing the first leaves x, beta, gamma, so
    // gamma sits at index 2 again.
    target.removeAt(0);
    EXPECT_TRUE(target[0].equalsText("x"));
    EXPECT_TRUE(target[2].equalsText("gamma"));
}

TEST(CallQueue, DisciplineNamesAndEquality) {
    EXPECT_EQ(glQueueDisciplineIndex(Qd::PureString("STACK", 5)), 0);
    EXPECT_EQ(glQueueDisciplineIndex(Qd::PureString("QUEUE", 5)), 1);
    EXPECT_EQ(glQueueDisciplineIndex(Qd::PureString("stack", 5)), -1);
    // Two distinct caller addresses, never dereferenced.
    int slots[2] = {};
    auto* first = reinterpret_cast<FunctionCallerBase*>(&slots[0]);
    auto* second = reinterpret_cast<FunctionCallerBase*>(&slots[1]);
    using Entry = FCStackEntry<float>;
    GLArray<Entry> a, b;
    a.append({first, 1.0f});
    b.append({first, 1.0f});
    EXPECT_TRUE(glCallQueuesEqual(a, b));
    // Only the callers count: a different queued value leaves them equal.
    b[0].value = 2.0f;
    EXPECT_TRUE(glCallQueuesEqual(a, b));
    b[0] = {second, 1.0f};
    EXPECT_FALSE(glCallQueuesEqual(a, b));
    b[0].caller = first;
    // Now a holds one entry and b two with the same first caller, so the difference in length
    // alone must make them unequal.
    b.append({second, 0.0f});
    EXPECT_FALSE(glCallQueuesEqual(a, b));
    GLArray<FCStackEntry<GLUcs2>> x, y;
    GLUcs2 hi, hi2;
    hi.assignText("hi");
    hi2.assignText("hi");
    x.append({first, hi});
    y.append({first, hi2});
    EXPECT_TRUE(glCallQueuesEqual(x, y));
    y[0].value.assignText("ho");
    EXPECT_TRUE(glCallQueuesEqual(x, y));
    y[0].caller = second;
    EXPECT_FALSE(glCallQueuesEqual(x, y));
}

namespace {
class IntMultiMap : public GLMultiMap<Qd::s32, int> {
public:
    GLStr keyText(const Qd::s32&) const override { return GLStr(); }
    GLStr valueText(const int&) const override { return GLStr(); }
};
} // namespace

TEST(GLMultiMap, EqualKeysKeepInsertionOrderAcrossResorts) {
    IntMultiMap m;
    for (int i = 0; i < 40; ++i)
        m.insert(i % 3, i);
    std::vector<int> got;
    IntMultiMap::Iterator it(m, 1);
    int v;
    while (it.next(v)) {
        got.push_back(v);
        // This happens while the iterator stands on the second entry of key 1. The walk must
        // survive the insertion and still reach 100, which comes after 4, 7 and so on up to 37.
        if (v == 4)
            m.insert(1, 100); // insertion during the walk
    }
    std::vector<int> want;
    for (int i = 1; i < 40; i += 3)
        want.push_back(i);
    want.push_back(100);
    EXPECT_EQ(got, want);
    IntMultiMap::Iterator none(m, 7);
    EXPECT_FALSE(none.next(v));
}

TEST(GLMap, SortsLazilyByTextOrder) {
    GLMap<GLStr, int> m;
    m.insert(GLStr::fromText("b"), 2);
    m.insert(GLStr::fromText("a"), 1);
    m.insert(GLStr::fromText("ab"), 3);
    // This lookup comes before the explicit sort and must already work, although the keys were
    // inserted out of order.
    ASSERT_NE(m.find(GLStr::fromText("ab")), nullptr);
    EXPECT_EQ(*m.find(GLStr::fromText("ab")), 3);
    EXPECT_EQ(m.find(GLStr::fromText("c")), nullptr);
    m.sortIfDirty();
    EXPECT_TRUE(m.at(0).key.equalsText("a"));
    EXPECT_TRUE(m.at(1).key.equalsText("ab"));
}
