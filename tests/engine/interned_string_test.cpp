/*
 * Checks that equal texts share one pool entry, that handles keep its count right, and that the
 * shared-object release helpers and the scoped lock do their work. The pool is process-wide, so
 * tests that count entries read liveEntryCount() first and compare with that baseline. An entry
 * leaves the pool when its last handle is released, reassigned or destroyed. The release helpers
 * are observed through a death counter and an owner that records what it is given.
 */
#include "engine/core/interned_string.h"
#include "engine/core/shared_object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Qd;

TEST(InternedString, SameTextSharesOneEntry) {
    const s32 before = InternedStringPool::liveEntryCount();
    {
        InternedString a("node_main", 9);
        InternedString b(qdStringFromText("node_main"));
        EXPECT_EQ(a.data(), b.data());
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.referenceCount(), 2);
        EXPECT_EQ(a.length(), 9);
        EXPECT_EQ(InternedStringPool::liveEntryCount(), before + 1);
        EXPECT_EQ(InternedStringPool::bucketCount(), 8192);
        b.release();
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(a.referenceCount(), 1);
    }
    EXPECT_EQ(InternedStringPool::liveEntryCount(), before);
}

TEST(InternedString, EmptyTextIsARealEntry) {
    // A valid pointer with length 0: the pointer, not the length, separates an empty string from a
    // null one.
    const char empty[1] = {0};
    InternedString e(empty, 0);
    EXPECT_FALSE(e.isNull());
    EXPECT_EQ(e.length(), 0);
    // 5381 is the hash's starting value, left unchanged as there are no bytes to mix in.
    EXPECT_EQ(InternedString::entryOf(e.data())->hash, 5381u);
    EXPECT_TRUE(e.equals(PureString(empty, 0)));
    EXPECT_FALSE(e.equals(PureString()));

    // The null pointer decides: the length of 12 is dropped and length() reports 0.
    InternedString n(nullptr, 12);
    EXPECT_TRUE(n.isNull());
    EXPECT_FALSE(n.equals(PureString(empty, 0)));
    EXPECT_TRUE(n.equals(PureString()));
    EXPECT_EQ(n.toPureString().data, nullptr);
    EXPECT_EQ(n.length(), 0);
}

TEST(InternedString, HashTakesBytesUnsigned) {
    const char high[] = "\xE9";
    // The byte must count as 233. Read as a signed char it would be -23, and the hash would depend
    // on the platform's char type.
    EXPECT_EQ(InternedString::hash(high, 1), 5381u * 31u + 0xE9u);
    EXPECT_EQ(InternedString::hash("ab", 2), (5381u * 31u + 'a') * 31u + 'b');
}

TEST(InternedString, CollidingHashesStayDistinct) {
    // "Aa" and "BB" have the same h*31+b hash.
    ASSERT_EQ(InternedString::hash("Aa", 2), InternedString::hash("BB", 2));
    // 65 * 31 + 97 and 66 * 31 + 66 are both 2112, so only comparing the bytes can tell these
    // texts apart.
    InternedString a("Aa", 2);
    InternedString b("BB", 2);
    EXPECT_NE(a.data(), b.data());
    EXPECT_TRUE(a.equals(qdStringFromText("Aa")));
    EXPECT_TRUE(b.equals(qdStringFromText("BB")));
    a.release();
    EXPECT_TRUE(b.equals(qdStringFromText("BB"))); // unlinking one leaves the other chained
}

TEST(InternedString, SelfAssignmentNeverFrees) {
    const s32 before = InternedStringPool::liveEntryCount();
    InternedString a("only_holder", 11);
    const char* text = a.data();
    InternedString& alias = a;
    // With a single holder, dropping the old reference before taking the new one would free the
    // very entry being assigned.
    a = alias;
    EXPECT_EQ(a.data(), text);
    EXPECT_EQ(a.referenceCount(), 1);
    a.assign(text, 11); // the text the handle already holds, from its own bytes
    EXPECT_EQ(a.data(), text);
    EXPECT_EQ(a.referenceCount(), 1);
    // The old entry goes as the new one comes, so the total stays one above the baseline.
    a.assign(qdStringFromText("other"));
    EXPECT_EQ(InternedStringPool::liveEntryCount(), before + 1);
    a.assign(PureString());
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(InternedStringPool::liveEntryCount(), before);
}

TEST(InternedString, ViewsAndSharedEquals) {
    InternedString a("material", 8);
    EXPECT_EQ(std::string(a.toPureString().data, a.toPureString().length), "material");
    EXPECT_EQ(a.getPureString(3).length, 3);
    EXPECT_TRUE(qdSharedStringEquals(a, "material"));
    EXPECT_FALSE(qdSharedStringEquals(a, "materia"));
    EXPECT_FALSE(qdSharedStringEquals(a, nullptr));
    InternedString n;
    EXPECT_TRUE(qdSharedStringEquals(n, nullptr));
    // A null handle equals a null pointer but not an empty text.
    EXPECT_FALSE(qdSharedStringEquals(n, ""));
}

TEST(InternedString, TwoThreadsInternAndRelease) {
    const s32 before = InternedStringPool::liveEntryCount();
    InternedString keep("shared_name_0", 13);
    auto work = [&keep](int seed) {
        std::vector<InternedString> held;
        for (int round = 0; round < 2000; ++round) {
            const std::string text = "shared_name_" + std::to_string((round + seed) % 50);
            InternedString s(text.data(), static_cast<s32>(text.size()));
            held.push_back(s);
            InternedString copy;
            copy = keep;
            // Each thread keeps 20 handles while cycling through 50 texts, so a name is dropped
            // before it comes round again and entries can be freed and remade while the other
            // thread looks them up.
            if (held.size() > 20) {
                held.erase(held.begin());
            }
        }
    };
    std::thread t1(work, 0);
    std::thread t2(work, 7);
    t1.join();
    t2.join();
    // Both vectors are gone after the joins; any other count would mean an update was lost between
    // the threads.
    EXPECT_EQ(keep.referenceCount(), 1);
    keep.release();
    EXPECT_EQ(InternedStringPool::liveEntryCount(), before);
}

namespace {

struct Counted : SharedObject {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};

struct NamedEntry {
    u32 kind;
    InternedString name;
    u32 flags;
    Counted* object;
};

struct RecordingOwner : BlockOwner {
    // Records the pointer without freeing it, which is why the test may pass the address of a
    // local variable.
    void releaseBlock(void* block) override { released.push_back(block); }
    std::vector<void*> released;
};

} // namespace

TEST(SharedObject, ReleaseHelpers) {
    int deaths = 0;
    Counted* one = new Counted(&deaths);
    one->addReference();
    Counted* slot = one;
    qdReleaseShared(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(one->referenceCount(), 1);
    qdReleaseShared(one);
    EXPECT_EQ(deaths, 1);
    Counted* none = nullptr;
    qdReleaseShared(none);

    // The null in the middle has to be skipped: two objects die, taking deaths from 1 to 3.
    Counted* slots[3] = {new Counted(&deaths), nullptr, new Counted(&deaths)};
    qdReleaseSharedRange(slots, 3);
    EXPECT_EQ(deaths, 3);

    const s32 before = InternedStringPool::liveEntryCount();
    NamedEntry entries[2] = {{1, InternedString("tex_a", 5), 0, new Counted(&deaths)},
                             {2, InternedString("tex_b", 5), 0, new Counted(&deaths)}};
    qdReleaseNamedObjects(entries, 2);
    EXPECT_EQ(deaths, 5);
    EXPECT_TRUE(entries[0].name.isNull());
    EXPECT_EQ(InternedStringPool::liveEntryCount(), before);

    RecordingOwner owner;
    int block = 0;
    qdFreeWithOwner(&block, &owner);
    qdFreeWithOwner(nullptr, &owner);
    EXPECT_EQ(owner.released, std::vector<void*>{&block});
    qdFreeWithOwner(new u8[4], nullptr);
}

TEST(ScopedLock, EntersAndLeaves) {
    OsRecursiveLock lock;
    {
        ScopedLock guard(lock);
        // The lock is recursive, so this thread could take it again; only another thread can see
        // that it is held.
        std::thread other([&] { EXPECT_FALSE(lock.tryLock()); });
        other.join();
    }
    std::thread other([&] {
        EXPECT_TRUE(lock.tryLock());
        lock.unlock();
    });
    other.join();
}
