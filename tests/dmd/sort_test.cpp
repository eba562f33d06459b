// The display's quicksort and the active-interface list built on it.
#include "table/dmd/dmd_sort.h"

#include "logic/table/table_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// Stands in for a display interface with a fixed priority. The letter tells apart entries of equal
// priority, which the key alone could not.
struct Fake : GLTableDisplayInterface {
    Fake(char n, Qd::s32 p) : name(n), key(p) {}
    Qd::s32 priority() const override { return key; }
    char name;
    Qd::s32 key;
};

// The cast holds because the lists in these tests contain nothing but Fake objects.
std::string order(const DmInterfaceList& list) {
    std::string s;
    for (auto* i : list)
        s += static_cast<const Fake*>(i)->name;
    return s;
}

// The list keeps pointers into the vector, so the vector must be complete before this call and
// must neither grow nor go away while the list is in use.
DmInterfaceList listOf(std::vector<Fake>& items) {
    DmInterfaceList list;
    for (Fake& f : items)
        list.append(&f);
    return list;
}
} // namespace

// Higher priorities come first, and ties do not keep their input order: keys 1, 5, 1, 5 for A to D
// give B, D, then C before A.
TEST(DmdPriority, EqualKeysComeOutInTheSortsOwnOrder) {
    struct Case {
        std::vector<Qd::s32> keys;
        const char* expected;
    } cases[] = {
        {{1, 5, 1, 5}, "BDCA"},
        {{5, 5, 5}, "ABC"},
        {{7}, "A"},
        {{}, ""},
        // Eleven keys take the partitioning path.
        {{3, 9, 3, 1, 9, 4, 3, 7, 1, 9, 2}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<Fake> items;
        for (size_t i = 0; i < c.keys.size(); ++i)
            items.emplace_back(static_cast<char>('A' + i), c.keys[i]);
        DmInterfaceList list = listOf(items);
        // For the empty list the bounds are 0 and -1, which the sort has to accept as nothing to
        // do.
        dmSortByPriority(list, 0, list.count() - 1);
        if (c.expected) {
            EXPECT_EQ(order(list), c.expected);
            continue;
        }
        for (Qd::s32 i = 1; i < list.count(); ++i)
            EXPECT_GE(list[i - 1]->priority(), list[i]->priority());
        // The exact order of the ties is the algorithm's; it is fixed data.
        EXPECT_EQ(order(list), "BJEHFAGCKDI");
    }
}

// The list is built in descending priority, the order the search is given. Among the three entries
// of priority 20 it has to find the very object, so another object with priority 20 yields -1.
TEST(DmdPriority, FindAndRemove) {
    std::vector<Fake> items = {{'A', 30}, {'B', 20}, {'C', 20}, {'D', 20}, {'E', 10}};
    DmInterfaceList list = listOf(items);
    Fake absent('X', 25), absentEqual('Y', 20);
    EXPECT_EQ(dmFindInterface(list, &absent), -1);
    EXPECT_EQ(dmFindInterface(list, &absentEqual), -1);
    EXPECT_EQ(dmFindInterface(list, &items[1]), 1);
    EXPECT_EQ(dmFindInterface(list, &items[3]), 3);
    EXPECT_EQ(dmFindInterface(list, &items[4]), 4);
    dmRemoveInterface(list, &absent);
    EXPECT_EQ(order(list), "ABCDE");
    dmRemoveInterface(list, &items[2]);
    EXPECT_EQ(order(list), "ABDE");
    DmInterfaceList one;
    one.append(&items[0]);
    dmRemoveInterface(one, &items[0]);
    EXPECT_EQ(one.count(), 0);
    EXPECT_EQ(dmFindInterface(one, &items[0]), -1);
}

TEST(DmdPriority, QuicksortOrdersLongRuns) {
    std::vector<Qd::s32> v;
    Qd::u32 x = 12345;
    for (int i = 0; i < 500; ++i) {
        x = x * 1103515245u + 12345u;
        // The remainder is made signed before 25 is taken off, giving keys from -25 to 24. With
        // 500 values over 50 keys, long runs of duplicates are certain.
        v.push_back(static_cast<Qd::s32>((x >> 16) % 50) - 25);
    }
    std::vector<Qd::s32> expected = v;
    std::sort(expected.begin(), expected.end());
    // Equal integers cannot be told apart, so the result can be compared with std::sort although
    // neither sort promises an order for ties.
    dmQuicksort(v.data(), 0, static_cast<Qd::s32>(v.size()) - 1, [](Qd::s32 a, Qd::s32 b) { return a < b; });
    EXPECT_EQ(v, expected);
}
