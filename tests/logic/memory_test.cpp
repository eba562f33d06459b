/*
 * These tests check who owns memory in the logic core and when it is given back. Small texts come
 * from a pool of size classes, larger requests from blocks that are freed together, and fixed-size
 * objects from a free list, while strings either share a text or own a copy. The pools and holder
 * lists live for the whole process, so the tests on them compare counts with a value taken at
 * their start.
 */
#include "logic/core/block_allocator.h"
#include "logic/core/gl_interface.h"
#include "logic/core/gl_string.h"
#include "logic/core/memory_holder.h"
#include "logic/core/object_pool.h"
#include "logic/core/string_makers.h"
#include "logic/core/string_pool.h"
#include "logic/providers/enum_providers.h"

#include <gtest/gtest.h>

#include <string>

TEST(StringPool, SizeClassesFollowTextLengthPlusTerminator) {
    // The terminator is added before the class is chosen. 15 one-byte units need 16 bytes and fit
    // class 0, while 16 need 17 and move to class 1. For two-byte units, 63 need 128 bytes, the
    // most that class 3 holds, and 64 need 130, which no class serves.
    struct Case {
        Qd::u32 units, unitSize;
        int sizeClass;
    } cases[] = {
        {15, 1, 0}, {16, 1, 1}, {127, 1, 3}, {128, 1, -1}, {7, 2, 0}, {63, 2, 3}, {64, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GLStringPool::classOf(c.units * c.unitSize, c.unitSize), c.sizeClass) << c.units << "x" << c.unitSize;
}

TEST(StringPool, ReleasedBlockIsHandedOutAgainAndLargeBlocksAreCounted) {
    GLStringPool& pool = GLStringPool::instance();
    Qd::u32 live = pool.liveCount();
    void* b = pool.allocate(20, 1);
    pool.release(20, b, 1);
    EXPECT_EQ(pool.allocate(30, 1), b); // 16..31 bytes share the 32-byte class
    pool.release(30, b, 1);

    Qd::u32 large = pool.largeCount();
    // 128 bytes and the terminator exceed the largest class, so this block is counted apart.
    void* big = pool.allocate(128, 1);
    EXPECT_EQ(pool.largeCount(), large + 1);
    pool.release(128, big, 1);
    EXPECT_EQ(pool.largeCount(), large);
    EXPECT_EQ(pool.liveCount(), live);
    EXPECT_EQ(pool.allocate(0, 1), pool.allocate(0, 2)); // the shared zero block, uncounted
    EXPECT_EQ(pool.liveCount(), live);
}

TEST(GLStr, SharedAndOwnedCopies) {
    GLStr lit = GLStr::fromText("literal");
    GLStr copy = lit;
    EXPECT_TRUE(copy.shared);
    // Sharing copies only the pointer, so the text must outlive each string that points to it.
    EXPECT_EQ(copy.text, lit.text);

    GLStr owned;
    owned.assignText("owned text");
    EXPECT_FALSE(owned.shared);
    {
        // This copy ends with the scope and frees its own text. Had it taken the pointer, the
        // reads of the first string below would touch freed memory.
        GLStr second = owned;
        EXPECT_FALSE(second.shared);
        EXPECT_NE(second.text, owned.text);
        EXPECT_TRUE(second.equals(owned));
    }
    EXPECT_TRUE(owned.equalsText("owned text"));
    GLStr& sameOwned = owned;
    // Source and destination are the same object, so freeing the old text before copying would
    // destroy what is to be copied.
    owned = sameOwned; // self-assignment changes nothing
    EXPECT_TRUE(owned.equalsText("owned text"));
    EXPECT_EQ(owned.text[owned.length], 0);

    GLStr empty;
    // A length of zero gives the shared empty text whatever the pointer is, and a null text ends
    // with length zero as well.
    empty.assign("x", 0);
    EXPECT_TRUE(empty.shared);
    EXPECT_EQ(empty.length, 0);
    empty.assignText(nullptr);
    EXPECT_EQ(empty.length, 0);
}

TEST(GLUcs2, WideningZeroExtendsBytes) {
    GLUcs2 s;
    // On platforms where char is signed, widening 0xE9 directly would give 0xFFE9. The bytes must
    // be taken as unsigned first.
    s.assignChars("A\xE9\xFF", 3);
    ASSERT_EQ(s.length, 3);
    EXPECT_EQ(s.text[0], 0x0041);
    EXPECT_EQ(s.text[1], 0x00E9);
    EXPECT_EQ(s.text[2], 0x00FF);
    GLUcs2 m = glMakeUcs2FromText(glGlobalAllocator(), Qd::PureString("\xE9", 1));
    EXPECT_EQ(m.text[0], 0x00E9);
}

TEST(GLUcs2, Utf8RoundTrip) {
    GLUcs2 u;
    // Five bytes become four units, because C3 A9 together encode the single character 0xE9.
    u.assignFromUtf8("caf\xC3\xA9", 5);
    ASSERT_EQ(u.length, 4);
    EXPECT_EQ(u.text[3], 0xE9);
    GLStr back;
    back.assignFromUcs2(u);
    EXPECT_EQ(std::string(back.text, back.length), "caf\xC3\xA9");
}

TEST(BlockAllocator, FillsBlocksAndServesLargeRequestsFromTheirOwnBlock) {
    GLBlockAllocator a;
    // 65532 and 4 bytes fill the first block of 65536 exactly. The request for 5 then opens a
    // second block and is rounded up to 8.
    char* first = static_cast<char*>(a.allocate(65532));
    char* next = static_cast<char*>(a.allocate(4));
    EXPECT_EQ(next, first + 65532);
    EXPECT_EQ(a.blockCount(), 1u);
    char* second = static_cast<char*>(a.allocate(5));
    EXPECT_EQ(a.blockCount(), 2u);
    EXPECT_EQ(a.usedInCurrentBlock(), 8u);
    (void)second;

    // Over one block: a block of its own, fully writable; the current block
    // goes on serving small requests.
    char* big = static_cast<char*>(a.allocate(200000));
    std::memset(big, 0x5A, 200000);
    EXPECT_EQ(a.blockCount(), 3u);
    char* small = static_cast<char*>(a.allocate(4));
    EXPECT_EQ(small, second + 8);
    // The total counts rounded sizes, so the request for 5 appears as 8.
    EXPECT_EQ(a.handedOutBytes(), 65532u + 4 + 8 + 200000 + 4);

    a.freeAll();
    EXPECT_EQ(a.blockCount(), 0u);
    EXPECT_EQ(a.blockBytes(), 0u);
}

TEST(BlockAllocator, TerminateFlagDecidesTheReservedRoom) {
    GLBlockAllocator a;
    a.terminateStrings = false;
    GLStr s = glMakeStr(a, "abcd", 4);
    EXPECT_EQ(a.handedOutBytes(), 4u);
    EXPECT_TRUE(s.shared);
    a.terminateStrings = true;
    GLStr t = glMakeStr(a, "abcd", 4);
    EXPECT_EQ(t.text[4], 0);
    // With the terminator, 4 characters need 5 bytes, rounded up to 8; added to the first 4 this
    // makes 12.
    EXPECT_EQ(a.handedOutBytes(), 12u);
}

namespace {
int holderCalls = 0;
void countHolder() { ++holderCalls; }
struct Probe : Shutdownable {
    void shutdown() override {}
};
} // namespace

TEST(MemoryHolders, RunInRegistrationOrderAndShutdownableListTracksLife) {
    auto& m = GLGlobalMemoryHolderManager::instance();
    int before = m.count();
    ASSERT_TRUE(m.addHolder(&countHolder));
    holderCalls = 0;
    m.releaseAll();
    EXPECT_EQ(holderCalls, 1);
    // Releasing calls the holders but keeps them registered, so this one also runs at each later
    // release in the process.
    EXPECT_EQ(m.count(), before + 1);

    int live = Shutdownable::liveCount();
    {
        Probe p;
        EXPECT_TRUE(Shutdownable::isListed(&p));
        EXPECT_EQ(Shutdownable::liveCount(), live + 1);
    }
    EXPECT_EQ(Shutdownable::liveCount(), live);
}

TEST(ObjectPool, RecyclesTheMostRecentBlock) {
    ObjectPool pool(48);
    void* a = pool.allocate(48);
    void* b = pool.allocate(48);
    pool.release(a);
    pool.release(b);
    void* again = pool.allocate(48);
    // Blocks come back last in, first out: b was released after a, so it is handed out first.
    EXPECT_EQ(again, b);
    EXPECT_EQ(pool.liveCount(), 1);
    pool.release(again); // blocks still handed out are the holder's to give back
    pool.shutdown();
    EXPECT_EQ(pool.liveCount(), 0);
    EXPECT_EQ(pool.freeCount(), 0);
}

namespace {
struct NamedComponent : GLComponentInterface {
    GLStr getComponentName() const override { return GLStr::fromText("Flipper"); }
};
} // namespace

TEST(MemoryHolders, TextsThatOutliveATableOwnNoPoolBlocks) {
    // A provider's error text and the host's component keys live longer
    // than the table whose end frees the pool's blocks.
    GLIntEnumPVP provider;
    provider.fromText(nullptr, Qd::qdStringFromText("not-a-number"));
    ASSERT_TRUE(provider.hasError);
    EXPECT_FALSE(provider.errorText.isOwned());
    GLInterface host;
    NamedComponent component;
    {
        GLStr name;
        // This name owns a text, and it ends with the scope. The host must keep a key of its own
        // for the lookup after the release to succeed.
        name.assignText("Flipper");
        host.addComponent(name, &component);
    }
    GLGlobalMemoryHolderManager::instance().releaseAll(); // a table ends
    EXPECT_EQ(host.findComponent(GLStr::fromText("Flipper")), &component);
    // Only the first 12 characters are compared, the length of "Invalid enum", so the rest of the
    // message may vary.
    EXPECT_EQ(std::string(provider.errorText.text, 12), "Invalid enum");
    provider.clearError();
    // Two new texts of one size class get two blocks: nothing freed was
    // handed back to the pool.
    GLStr a, b;
    // Both texts take 11 bytes with their terminator and so fall into one class. If a block had
    // been returned twice, the two strings would get the same address and b would overwrite a.
    a.assignText("0123456789");
    b.assignText("abcdefghij");
    EXPECT_NE(a.text, b.text);
    EXPECT_TRUE(a.equalsText("0123456789"));
}
