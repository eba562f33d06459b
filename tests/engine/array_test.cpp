/*
 * Exercises DynamicArray with ints and with String elements, then FenceArray with bytes. The int
 * tests pin capacity as well as contents, so a change in growth or copying shows up even when the
 * elements stay right. The String and FenceArray tests compare data pointers to tell a deep copy
 * from shared storage. Each test builds its own arrays, so the order of tests does not matter.
 */
#include "engine/core/array.h"
#include "engine/core/string.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qd;

TEST(DynamicArray, GrowthDoublesFromOne) {
    DynamicArray<int> a;
    EXPECT_FALSE(a.hasStorage());
    std::vector<s32> capacities;
    for (int i = 0; i < 9; ++i) {
        a.append(i);
        capacities.push_back(a.capacity());
    }
    // Storage grows when an append finds it full: the fourth element still fits in 4, the fifth
    // moves to 8, the ninth to 16.
    EXPECT_EQ(capacities, (std::vector<s32>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(a[i], i);
    }
}

TEST(DynamicArray, GrowthPolicy) {
    EXPECT_EQ(ExponentialGrowth<512>::next(0), 1);
    EXPECT_EQ(ExponentialGrowth<512>::next(1), 2);
    // 2^29 times 512 is 2^38, so a product held in 32 bits could not give this result.
    EXPECT_EQ(ExponentialGrowth<512>::next(1 << 29), 1 << 30);
    // A slower factor still grows by at least one.
    EXPECT_EQ(ExponentialGrowth<300>::next(1), 2);
}

TEST(DynamicArray, CopyIsExact) {
    DynamicArray<int> a;
    a.setCapacity(8);
    a.append(1);
    a.append(2);
    a.append(3);
    ASSERT_EQ(a.capacity(), 8);
    DynamicArray<int> b;
    b.append(9);
    b = a;
    EXPECT_EQ(b.count(), 3);
    // The copy allocates for the three elements and not for the source's capacity of 8.
    EXPECT_EQ(b.capacity(), 3);
    EXPECT_EQ(b[2], 3);

    DynamicArray<int> none;
    // Assigning an array without storage drops what the target held, whereas clear() further down
    // keeps it.
    b = none;
    EXPECT_FALSE(b.hasStorage());
    EXPECT_EQ(b.count(), 0);
    EXPECT_EQ(b.capacity(), 0);
}

TEST(DynamicArray, StringsMoveOnGrowthAndCopyDeep) {
    DynamicArray<String> a;
    for (int i = 0; i < 5; ++i) {
        a.append(qdStringDupText(i % 2 == 0 ? "even" : ""));
    }
    // A default String is null. Index 5 must stay null and index 1 non-null, both here and in the
    // copy.
    a.append(String());
    ASSERT_EQ(a.count(), 6);
    EXPECT_TRUE(qdStringEqualsText(a[4], "even"));
    EXPECT_FALSE(a[1].isNull());
    EXPECT_TRUE(a[5].isNull());

    DynamicArray<String> b(a);
    EXPECT_NE(b[0].data, a[0].data);
    EXPECT_TRUE(qdStringsEqual(b[0], a[0]));
    EXPECT_FALSE(b[1].isNull());
    EXPECT_TRUE(b[5].isNull());

    // Appending an element of the array itself while it must grow.
    DynamicArray<String> c;
    c.append(qdStringDupText("self"));
    // The argument refers into storage that holds one element and is full, so the value must
    // survive the reallocation this append causes.
    c.append(c[0]);
    EXPECT_TRUE(qdStringEqualsText(c[1], "self"));
}

TEST(DynamicArray, InsertRemoveResize) {
    DynamicArray<int> a;
    a.resize(3);
    EXPECT_EQ(a[0] + a[1] + a[2], 0);
    a[0] = 1;
    a[1] = 2;
    a[2] = 3;
    a.insertAt(1, 9);
    EXPECT_EQ((std::vector<int>(a.begin(), a.end())), (std::vector<int>{1, 9, 2, 3}));
    a.removeAt(0);
    EXPECT_EQ((std::vector<int>(a.begin(), a.end())), (std::vector<int>{9, 2, 3}));
    a.removeLast();
    EXPECT_EQ(a.count(), 2);
    a.clear();
    EXPECT_EQ(a.count(), 0);
    EXPECT_TRUE(a.hasStorage());
    qdFreeArrayStorage(a);
    EXPECT_FALSE(a.hasStorage());
}

TEST(FenceArray, DeepCopy) {
    FenceArray<char> source(4);
    for (int i = 0; i < 4; ++i) {
        source[i] = static_cast<char>('a' + i);
    }
    FenceArray<char> target(2);
    // The source comes first and the target second; the target's two elements are replaced by
    // four.
    FenceArray<char>::assign(source, target);
    EXPECT_EQ(target.size(), 4);
    EXPECT_NE(target.data(), source.data());
    EXPECT_EQ(target[3], 'd');

    FenceArray<char> null;
    FenceArray<char>::assign(null, target);
    EXPECT_TRUE(target.isNull());
    EXPECT_EQ(target.size(), 0);

    FenceArray<unsigned char> bytes(3);
    EXPECT_EQ(bytes[2], 0);
    FenceArray<unsigned char> copy(bytes);
    EXPECT_EQ(copy.size(), 3);
}
